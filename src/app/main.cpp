// The entry routine and composition root: creates the state objects, the
// command runtime and the GTK application, wires the program's handlers into
// it and runs its event loop on the main thread until the application quits.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "adapters/gtk/gtk_display_session.h"
#include "adapters/gtk/gtk_app.h"
#include "adapters/linux/linux_environment.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/pulse_mixer.h"
#include "adapters/linux/secret_service_items.h"
#include "adapters/linux/x11_error_handler.h"
#include "app/app_context.h"
#include "app/command_bridge.h"
#include "app/page_load.h"
#include "app/services.h"
#include "app/shell_content.h"
#include "app/task_pool.h"
#include "lockdown/focus_exit_watch.h"
#include "lockdown/lockdown_state.h"
#include "shell/deep_link.h"
#include "shell/navigation_handlers.h"
#include "shell/deep_link_state.h"
#include "shell/window_front.h"

#ifdef KESTROVA_TEST_HOOKS
#include <glib-unix.h>
#include <webkit2/webkit2.h>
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

// Test builds only: trust one certificate for one host, so end-to-end tests
// can serve an outside host over https. The product build has no such switch.
void trust_test_certificate() {
  const char* path = std::getenv("KESTROVA_TEST_TLS_CERT");
  const char* host = std::getenv("KESTROVA_TEST_TLS_HOST");
  if (path == nullptr || host == nullptr) return;
  GError* err = nullptr;
  GTlsCertificate* certificate = g_tls_certificate_new_from_file(path, &err);
  if (certificate == nullptr) {
    std::fprintf(stderr, "test certificate %s: %s\n", path, err != nullptr ? err->message : "unreadable");
    g_clear_error(&err);
    return;
  }
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), certificate, host);
  g_object_unref(certificate);
}
#endif

// What the GTK application tells of a navigation, as the policy reads it.
kestrova::shell::NavigationContext navigation_context(const kestrova::gtk::NavigationRequest& request) {
  kestrova::shell::NavigationContext context{request.user_gesture, request.main_frame, std::nullopt};
  if (request.shown_page) {
    if (auto page = kestrova::url::parse(*request.shown_page); page.ok()) context.shown_page = std::move(*page);
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrova;

  // The two state objects first, then the machine access, the task pool and
  // the GTK application; all of them live until the process ends.
  auto* lockdown = new lockdown::Lockdown();
  auto* deep_links = new shell::DeepLinkState();

  // The Linux implementations of the machine access, made once.
  auto* environment = new linux_platform::LinuxEnvironment(linux_platform::make_linux_environment());
  auto* secrets = linux_platform::make_secret_service_items().release();
  auto* mixer = linux_platform::make_pulse_mixer().release();
  auto* overlay_windows = new linux_platform::OverlayWindowStack();
  // The session from the display GTK opens, else from the environment.
  auto* session = new gtk::GtkDisplaySession([] { return linux_platform::session_from_environment(); });
  auto* services = new Services{*secrets, environment->desktop(), *environment->system_facts,
                                environment->displays.get(), *mixer, overlay_windows, session};

  auto* tasks = new TaskPool();
  auto* gtk_app = new gtk::GtkApp();
  auto* app = new AppContext{*gtk_app, *lockdown, *deep_links, *tasks, *services};
  auto* bridge = new CommandBridge(*app);

  gtk::AppHooks hooks;
  hooks.handle_command = [bridge](CommandCall& call) { return bridge->handle(call); };
  hooks.page_load_started = [gtk_app, lockdown, deep_links](webview::Window& window) {
    on_page_load_started(gtk_app->main_thread(), *lockdown, *deep_links, window);
  };
  hooks.open_links = [gtk_app, lockdown, deep_links](std::vector<std::string> links) {
    shell::handle_opened_links(*gtk_app, *lockdown, *deep_links, links);
  };
  // GTK has opened its display: X errors on our own connections (windows
  // vanish mid-scan) must never end the process.
  hooks.started = [] {
    linux_platform::install_x11_error_handler();
#ifdef KESTROVA_TEST_HOOKS
    trust_test_certificate();
#endif
  };
  hooks.navigation.allow_navigation = [gtk_app, lockdown](const gtk::NavigationRequest& request) {
    auto url = url::parse(request.uri);
    return url.ok() && shell::allow_navigation(*gtk_app, *lockdown, *url, navigation_context(request));
  };
  hooks.navigation.allow_second_window_navigation = [gtk_app, lockdown](const gtk::NavigationRequest& request) {
    auto url = url::parse(request.uri);
    return url.ok() && shell::allow_second_window_navigation(*gtk_app, *lockdown, *url, navigation_context(request));
  };
  hooks.navigation.allow_new_window = [gtk_app, lockdown](const std::string& uri, bool user_gesture) {
    auto url = url::parse(uri);
    return url.ok() &&
           shell::decide_new_window(*gtk_app, *lockdown, *url, user_gesture) == shell::NewWindowDecision::Allow;
  };
  hooks.navigation.locked = [lockdown] { return lockdown->active.load(); };
  hooks.window_event = [gtk_app, lockdown](webview::Window& window, webview::WindowEvent& event) {
    lockdown::on_window_event(*gtk_app, *lockdown, window.lockdown_controls(), event);
  };
  hooks.run_event = [gtk_app, lockdown](webview::RunEvent& event) { lockdown::on_run_event(*gtk_app, *lockdown, event); };
  hooks.activate = [gtk_app] { bring_main_window_to_front(*gtk_app); };

#ifdef KESTROVA_TEST_HOOKS
  g_unix_signal_add(SIGUSR2, send_test_events, static_cast<webview::App*>(gtk_app));
#endif

  int status = gtk_app->run(argc, argv, make_shell_content(start_url()), std::move(hooks));

  // Task threads may still be waiting on blocking work; the state objects and
  // the runtime are left to the end of the process rather than torn down
  // under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
