/*
 * Bundles the lockdown, the services and two callbacks into one platform object and hands it to
 * the environment watch with the generation number.
 */
#include "app/environment_watch_hook.h"

#include "apps/environment_watch.h"
#include "config/app_config.h"

namespace kestrova::app {

void start_environment_watch(webview::App& app, lockdown::Lockdown& lockdown, Services& services,
                             std::uint64_t generation) {
  // The last callback keeps a reference to the application, which must therefore outlive the
  // watch. It looks the main window up at each call and does nothing when there is none.
  apps::WatchPlatform platform{
      lockdown,
      services.apps,
      services.system_facts,
      services.displays,
      services.windows,
      apps::lockdown_event_sender(app),
      {},
      [&app] {
        // An overlay was seen: the test window goes back above it, focused.
        if (webview::Window* window = app.find_window(config::kMainWindow)) {
          (void)window->lockdown_controls().set_always_on_top(true);
          (void)window->set_focus();
        }
      },
      {},
  };
  (void)apps::start_environment_watch(std::move(platform), generation);
}

}  // namespace kestrova::app
