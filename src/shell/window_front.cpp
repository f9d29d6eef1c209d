/*
 * Looks the main window up by its configured name and does nothing when there is none.
 */
#include "shell/window_front.h"

#include "config/app_config.h"

namespace kestrova {

void bring_main_window_to_front(webview::App& app) {
  webview::Window* window = app.find_window(config::kMainWindow);
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace kestrova
