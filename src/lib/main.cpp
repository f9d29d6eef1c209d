// The entry routine and composition root: creates the state objects, the
// command runtime and the shell, wires the program's handlers into the shell
// and runs its event loop on the main thread until the application quits.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/app_context.h"
#include "lib/command_bridge.h"
#include "lib/desktop_identity.h"
#include "lib/page_load.h"
#include "lib/task_pool.h"
#include "lib/window_front.h"
#include "lockdown/lockdown_state.h"
#include "lib/services.h"
#include "platform/gtk/gtk_shell.h"
#include "lockdown/focus_exit_watch.h"
#include "platform/linux/linux_environment.h"
#include "platform/linux/overlay_window_stack.h"
#include "platform/linux/pulse_mixer.h"
#include "platform/linux/secret_item_store.h"
#include "platform/linux/x11_error_guard.h"
#include "shell/deep_link.h"
#include "shell/navigation_handlers.h"
#include "shell/shell_state.h"

#ifdef KESTROVA_TEST_HOOKS
#include <glib-unix.h>
#include <csignal>

#include "lockdown/lockdown_event.h"
#endif

namespace {

constexpr const char* kStartPage = "app://localhost/index.html";

std::string start_url() {
#ifdef KESTROVA_TEST_HOOKS
  // Test and benchmark builds only: open a page of the local test site
  // directly. The product build has no such switch.
  if (const char* url = std::getenv("KESTROVA_TEST_START_URL"); url != nullptr && *url != '\0') return url;
#endif
  return kStartPage;
}

#ifdef KESTROVA_TEST_HOOKS
// Test builds only: SIGUSR2 sends one event of each kind of delivery, so
// end-to-end tests can see which pages receive events.
gboolean send_test_events(gpointer data) {
  auto& app = *static_cast<kestrova::webview::App*>(data);
  kestrova::lockdown::emit_lockdown_event(app, "displays", std::nullopt, 2);
  kestrova::lockdown::broadcast_lockdown_event(app, {"focus-returned", 5, "e2e \"quoted\"", std::nullopt});
  return G_SOURCE_CONTINUE;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrova;

  // The two state objects first, then the runtime and the shell; all of them
  // live until the process ends.
  auto* lockdown = new lockdown::Lockdown();
  auto* shell_state = new shell::Shell();
  auto* pools = new TaskPools();
  auto* shell = new gtk::GtkShell();
  auto* app = new AppContext{*shell, *lockdown, *shell_state, *pools};
  auto* bridge = new CommandBridge(*app);

  // The Linux implementations of the machine access, made once.
  auto* environment = new linux_platform::LinuxEnvironment(linux_platform::make_linux_environment());
  auto* secrets = linux_platform::make_secret_item_store().release();
  auto* mixer = pulse::make_pulse_mixer().release();
  auto* overlay_windows = new linux_platform::OverlayWindowStack();
  app->services = new Services{*secrets, environment->apps_platform(), *environment->system_facts,
                               environment->displays.get(), *mixer, overlay_windows};

  gtk::ShellHooks hooks;
  hooks.handle_command = [bridge](CommandCall& call) { return bridge->handle(call); };
  hooks.page_load_started = [app](webview::Window& window) { on_page_load_started(*app, window); };
  hooks.open_links = [app](std::vector<std::string> links) { shell::handle_opened_links(*app, links); };
  // GTK has opened its display: X errors on our own connections (windows
  // vanish mid-scan) must never end the process.
  hooks.started = [] { linux_platform::install_x11_error_handler(); };
  hooks.navigation.allow_navigation = [app](const std::string& uri) {
    auto url = url::parse(uri);
    return url.ok() && shell::allow_navigation(*app, *url);
  };
  hooks.navigation.allow_new_window = [app](const std::string& uri) {
    auto url = url::parse(uri);
    return url.ok() && shell::decide_new_window(*app, *url) == shell::NewWindowDecision::Allow;
  };
  hooks.navigation.locked = [app] { return app->lockdown.active.load(); };
  hooks.window_event = [app](webview::Window& window, lockdown::WindowEvent& event) {
    lockdown::on_window_event(*app, window.lockdown_controls(), event);
  };
  hooks.run_event = [app](lockdown::RunEvent& event) { lockdown::on_run_event(*app, event); };
  hooks.activate = [app] { bring_main_window_to_front(app->app); };

#ifdef KESTROVA_TEST_HOOKS
  g_unix_signal_add(SIGUSR2, send_test_events, static_cast<webview::App*>(shell));
#endif

  gtk::ShellOptions options{start_url(), desktop_identity_script()};
  int status = shell->run(argc, argv, std::move(options), std::move(hooks));

  // Task threads may still be waiting on blocking work; the state objects and
  // the runtime are left to the end of the process rather than torn down
  // under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
