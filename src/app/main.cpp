// The entry routine and composition root: creates the state objects, the
// command runtime and the GTK application, gives the application the
// program's listener and runs its event loop on the main thread until the
// application quits.

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "adapters/gtk/gtk_app.h"
#include "adapters/gtk/gtk_display_session.h"
#include "adapters/linux/clean_start.h"
#include "adapters/linux/linux_platform.h"
#include "adapters/linux/x11_error_handler.h"
#include "app/app_context.h"
#include "app/command_bridge.h"
#include "app/command_line.h"
#include "app/make_shell_content.h"
#include "app/page_bridge_script.h"
#include "app/shell_listener.h"
#include "app/task_pool.h"
#include "lockdown/lockdown_state.h"
#include "ports/platform.h"
#include "shell/deep_link_state.h"
#include "watch/environment_watch.h"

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

}  // namespace

#ifdef KESTROVA_TEST_HOOKS
const bool kestrova::linux_platform::kCleanStartKeepsTestSettings = true;
#else
const bool kestrova::linux_platform::kCleanStartKeepsTestSettings = false;
#endif

int main(int argc, char** argv) {
  using namespace kestrova;

  // Help, version and mistakes on the command line, before GTK needs a display.
  if (auto answer = app::answer_command_line(std::span<char* const>(argv, static_cast<std::size_t>(argc)))) {
    std::fputs(answer->output.c_str(), stdout);
    std::fputs(answer->error.c_str(), stderr);
    return answer->exit_status;
  }
  // The process started clean (adapters/linux/clean_start.h).
  if (Status clean = linux_platform::finish_clean_start(); !clean) {
    std::fprintf(stderr, "kestrova: not starting: %s\n", clean.error().c_str());
    return 1;
  }
  const bool test_session = app::take_test_session_option(argc, argv);

  // The two state objects first, then the platform, the task pool and
  // the GTK application; all of them live until the process ends.
  auto* lockdown = new lockdown::Lockdown();
  auto* deep_links = new shell::DeepLinkState();

  // The Linux implementations of the platform's ports, made once, and the
  // one bundle of them every command and watch is handed.
  auto* linux_ports = new linux_platform::LinuxPlatform(linux_platform::make_linux_platform());
  // A screen capture starting is news that does not wait for the next pass.
  linux_ports->screen_captures->set_listener([] { watch::wake_watches(); });
  // The session from the display GTK opens, else from the environment.
  auto* session = new gtk::GtkDisplaySession([] { return linux_platform::session_from_environment(); });
  auto* platform = new ports::Platform(linux_ports->platform(session));

  auto* tasks = new app::TaskPool();
  auto* gtk_app = new gtk::GtkApp();
  if (test_session) gtk_app->keep_links_inside();
  auto* context = new app::AppContext{*gtk_app, *lockdown, *deep_links, *tasks, *platform};
  auto* bridge = new app::CommandBridge(*context);
  // One token per process: only scripts built with it can hand events to pages.
  const std::string token = app::make_bridge_token();
  // GTK has opened its display: X errors on our own connections (windows
  // vanish mid-scan) must never end the process.
  auto* listener = new app::ShellListener(*context, *bridge, token, [] {
    linux_platform::install_x11_error_handler();
    linux_platform::end_if_foreign_code();
#ifdef KESTROVA_TEST_HOOKS
    trust_test_certificate();
#endif
  });

#ifdef KESTROVA_TEST_HOOKS
  g_unix_signal_add(SIGUSR2, send_test_events, static_cast<webview::App*>(gtk_app));
#endif

  int status = gtk_app->run(argc, argv, app::make_shell_content(start_url(), token), *listener);

  // Task threads may still be waiting on blocking work; the state objects and
  // the runtime are left to the end of the process rather than torn down
  // under them.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
