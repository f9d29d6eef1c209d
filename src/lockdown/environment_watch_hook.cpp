/*
 * Gathers the application's services into the platform the environment watch works on, then starts
 * that watch for the given lockdown generation. The overlay callback holds the shell by reference
 * and runs later, so the shell must outlive the watch.
 */
#include "lockdown/environment_watch_hook.h"

#include "apps/environment_watch.h"
#include "config/app_config.h"

namespace kestrova::lockdown {

void start_environment_watch(AppContext& app, std::uint64_t generation) {
  // Without services no watch starts, and the caller is not told.
  if (app.services == nullptr) return;
  Services& services = *app.services;
  webview::App& shell = app.app;
  apps::WatchPlatform platform{
      app.lockdown,
      services.apps,
      services.system_facts,
      services.displays,
      services.windows,
      apps::lockdown_event_sender(shell),
      {},
      [&shell] {
        // An overlay was seen: the test window goes back above it, focused.
        if (webview::Window* window = shell.find_window(config::kMainWindow)) {
          (void)window->lockdown_controls().set_always_on_top(true);
          (void)window->set_focus();
        }
      },
      {},
  };
  (void)apps::start_environment_watch(std::move(platform), generation);
}

}  // namespace kestrova::lockdown
