/*
 * Resets deep-link delivery on each page load, then leaves lockdown if it is active.
 */
#include "lib/page_load.h"

#include "lockdown/leave_lockdown.h"

namespace kestrova {

void on_page_load_started(AppContext& app, webview::Window& window) {
  app.shell.deep_link_delivery.exchange(false);
  // The result is discarded, so a failure is not reported from here.
  if (app.lockdown.active.load()) (void)lockdown::leave_lockdown(app, window);
}

}  // namespace kestrova
