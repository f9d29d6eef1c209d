/*
 * Resets deep-link delivery, counts the load and, if a lockdown is active, has it left by way of
 * the main thread.
 */
#include "app/page_load.h"

#include "lockdown/lockdown_commands.h"

namespace kestrova {

void on_page_load_started(webview::MainThread& main_thread, lockdown::Lockdown& lockdown, shell::DeepLinkState& deep_links,
                          webview::Window& window) {
  deep_links.deep_link_delivery.exchange(false);
  lockdown.page_loads.fetch_add(1);
  if (lockdown.active.load()) {
    lockdown::leave_lockdown_after_queued_work(lockdown, main_thread, window.lockdown_controls());
  }
}

}  // namespace kestrova
