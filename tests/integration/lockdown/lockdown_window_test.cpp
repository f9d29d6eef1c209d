// Lockdown on a real window under a real window manager (Xvfb + openbox, run
// inside scripts/desktop-session): the GTK controls and window events wired to
// the lockdown routines, with xdotool and a second X client playing the user.
// The same binary doubles as the helper clients (clipboard owner and reader,
// close requester), chosen by its first argument.

#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <memory>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "adapters/gtk/gtk_active_window.h"
#include "adapters/gtk/gtk_lockdown_controls.h"
#include "adapters/gtk/gtk_lockdown_menu.h"
#include "adapters/gtk/gtk_lockdown_window_events.h"
#include "adapters/gtk/gtk_main_thread.h"
#include "adapters/gtk/gtk_window.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/session_bus_starts.h"
#include "adapters/linux/x11_workspace.h"
#include "fakes/quiet_stores.h"
#include "helpers/child_process.h"
#include "lockdown/focus_exit_watch.h"
#include "lockdown/lockdown_commands.h"
#include "running_apps/running_apps.h"

// Last: Xlib defines macros (Status, Bool, None) that clash with the headers above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status
#undef Bool

namespace kestrova {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string self_path;

// --- helper clients ----------------------------------------------------------

int own_clipboard(const char* text) {
  gtk_init(nullptr, nullptr);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text, -1);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text, -1);
  std::printf("owned\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}

int plain_window() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "second client");
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 120);
  gtk_window_move(GTK_WINDOW(window), 40, 40);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

int read_clipboard() {
  gtk_init(nullptr, nullptr);
  for (GdkAtom selection : {GDK_SELECTION_CLIPBOARD, GDK_SELECTION_PRIMARY}) {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
    std::printf("[%s]\n", text != nullptr ? text : "(none)");
    g_free(text);
  }
  return 0;
}

int request_close(const char* xid_text) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::strtoul(xid_text, nullptr, 0);
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // from a pager: the user asked
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XCloseDisplay(display);
  return 0;
}

// --- the shell around one real window ------------------------------------------

struct Sent {
  std::string target;
  nlohmann::json payload;
};

class TestApp final : public webview::App, public webview::EventSink, public webview::Opener {
 public:
  explicit TestApp(webview::MainThread& main) : main_(main) {}
  webview::Window* find_window(std::string_view label) override { return label == "main" ? window : nullptr; }
  webview::EventSink& events() override { return *this; }
  webview::Opener& opener() override { return *this; }
  webview::MainThread& main_thread() override { return main_; }
  Status open_uri(std::string_view) override { return ok_status(); }
  bool reaches_desktop() const override { return true; }
  void emit_to(std::string_view label, std::string_view, std::string payload) override {
    record(std::string(label), payload);
  }
  void emit_all(std::string_view, std::string payload) override { record("*", payload); }

  std::vector<Sent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  void forget() {
    std::lock_guard lock(mutex_);
    sent_.clear();
  }
  webview::Window* window = nullptr;

 private:
  void record(std::string target, const std::string& payload) {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::move(target), nlohmann::json::parse(payload)});
  }
  webview::MainThread& main_;
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The second clients print nothing the test reads.
const helpers::ChildOptions kQuiet{.discard_output = true};

template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds d) {
  pump_until([] { return false; }, d);
}

// Runs JOB on a thread of its own, as the command runtime would, while the
// main loop keeps serving the window operations it asks for.
template <typename T>
T off_main(std::function<T()> job) {
  std::optional<T> result;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    result.emplace(job());
    done = true;
  });
  pump_until([&] { return done.load(); }, 20s);
  worker.join();
  return std::move(*result);
}

// Our process may own the selections: keep the main loop serving them while
// the reader asks.
std::string read_clipboard_pumping() {
  return off_main<std::string>([] { return run(self_path + " --read-clipboard"); });
}

class LockdownWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s = new Shared();
    s->app = gtk_application_new("com.kestrova.test.lockdown", G_APPLICATION_NON_UNIQUE);
    ASSERT_TRUE(g_application_register(G_APPLICATION(s->app), nullptr, nullptr));
    s->main = new gtk::GtkMainThread();
    s->shell_app = new TestApp(*s->main);

    GtkWidget* window = gtk_application_window_new(s->app);
    gtk_window_set_title(GTK_WINDOW(window), "lockdown test window");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, "<textarea id=t>typed text</textarea>", "http://localhost/");
    s->window = new gtk::GtkShellWindow("main", *s->main);
    s->window->attach(GTK_WINDOW(window), view);
    s->shell_app->window = s->window;
    gtk_widget_show_all(window);

    // The window's own controls, as the application gives them to it: its
    // lockdown status is read through them.
    auto controls = std::make_unique<gtk::GtkLockdownControls>(*s->window, s->app, *s->main, "Kestrova");
    s->controls = controls.get();
    s->window->set_lockdown_controls(std::move(controls));
    gtk::install_menu_actions(
        s->app, [] { return s->window->shell_web_view().widget(); },
        [] {
          gtk::request_application_exit(s->app, [](webview::RunEvent& e) {
            lockdown::on_run_event(*s->shell_app, s->lockdown, e);
          });
        });
    s->events = new gtk::GtkLockdownWindowEvents(*s->controls, [](webview::WindowEvent& e) {
      lockdown::on_window_event(*s->shell_app, s->lockdown, *s->controls, e);
    });
    pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(s->window->widget())); }, 5s);
    s->xid = gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(s->window->widget())));
    s->artifacts = fs::path(KESTROVA_ARTIFACTS_DIR);
    fs::create_directories(s->artifacts);
  }

  static void screenshot(const std::string& name) {
    (void)run("import -window root " + (s->artifacts / name).string() + " 2>/dev/null");
  }
  static bool has_state(GdkWindowState state) {
    GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s->window->widget()));
    return (gdk_window_get_state(w) & state) != 0;
  }
  // GDK does not report the keep-above state back; the window manager's
  // property is the truth anyway.
  static std::string wm_state() { return run("xprop -id " + std::to_string(s->xid) + " _NET_WM_STATE"); }
  static bool kept_above() { return wm_state().find("_NET_WM_STATE_ABOVE") != std::string::npos; }
  static std::string active_window() { return run("xdotool getactivewindow"); }
  static bool ours_active() { return active_window() == std::to_string(s->xid); }
  static void focus_ours() {
    s->controls->present_now();
    ASSERT_TRUE(pump_until(ours_active, 3s));
  }

  static lockdown::LockdownServices services() {
    return lockdown::LockdownServices{*s->main, *s->controls,
                                      [] { return running_apps::running_app_names(desktop::Snapshot(s->platform)); },
                                      [](std::uint64_t) {}};
  }
  static Result<lockdown::LockdownStatus> enter() {
    return off_main<Result<lockdown::LockdownStatus>>(
        [] { return lockdown::lockdown_enter(s->lockdown, *s->window, services()); });
  }
  static Result<lockdown::LockdownStatus> exit() {
    return off_main<Result<lockdown::LockdownStatus>>(
        [] { return lockdown::lockdown_exit(s->lockdown, *s->window, services()); });
  }
  static std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const auto& e : s->shell_app->sent()) out.push_back(e.payload["kind"]);
    return out;
  }

  struct Shared {
    GtkApplication* app = nullptr;
    gtk::GtkMainThread* main = nullptr;
    TestApp* shell_app = nullptr;
    gtk::GtkShellWindow* window = nullptr;
    lockdown::Lockdown lockdown;
    gtk::GtkLockdownControls* controls = nullptr;
    gtk::GtkLockdownWindowEvents* events = nullptr;
    linux_platform::ProcProcessTable table;
    linux_platform::X11Workspace workspace;
    linux_platform::ProcProcessSignals signals;
    fakes::QuietStores stores;
    // With what the session's bus started (the portals, the accessibility
    // bus): clients of the X server, parts of the desktop only as it says.
    ports::Platform platform = with_session_starts(fakes::platform_of(table, workspace, signals, stores));
    unsigned long xid = 0;
    fs::path artifacts;
  };
  static ports::Platform with_session_starts(ports::Platform platform);
  static Shared* s;
};
LockdownWindowTest::Shared* LockdownWindowTest::s = nullptr;

ports::Platform LockdownWindowTest::with_session_starts(ports::Platform platform) {
  static linux_platform::SessionBusStarts starts;
  platform.session_starts = &starts;
  return platform;
}

// One test taker's session, in order; each step needs the one before.
TEST_F(LockdownWindowTest, ATestSessionFromEntryToExit) {
  // Something secret on the clipboard, and a second application open. The
  // clipboard is this process's own: any other program holding it would be
  // a client of the X server of the user's, which keeps lockdown from
  // starting.
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "secret", -1);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), "secret", -1);
  ASSERT_TRUE(pump_until([] { return read_clipboard_pumping() == "[secret]\n[secret]"; }, 5s));
  focus_ours();
  screenshot("lockdown-1-before.png");

  std::optional<helpers::Child> second;
  second.emplace(std::vector<std::string>{self_path, "--plain-window"}, kQuiet);
  ASSERT_TRUE(pump_until([] { return !run("xdotool search --name '^second client$'").empty(); }, 5s));
  {
    SCOPED_TRACE("entry refused while another application runs");
    auto refused = enter();
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("apps-running: ")) << refused.error();
    EXPECT_GT(refused.error().size(), std::string("apps-running: ").size()) << refused.error();
    pump_for(300ms);
    EXPECT_FALSE(has_state(GDK_WINDOW_STATE_FULLSCREEN));
    EXPECT_FALSE(s->lockdown.active);
  }
  second->stop();
  ASSERT_TRUE(pump_until([] { return run("xdotool search --name '^second client$'").empty(); }, 5s));
  focus_ours();

  {
    SCOPED_TRACE("entry");
    auto status = enter();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(lockdown::to_json(*status).dump(), R"({"active":true,"fullscreen":true,"focused":true})");
    ASSERT_TRUE(pump_until([] { return has_state(GDK_WINDOW_STATE_FULLSCREEN) && kept_above(); }, 3s)) << wm_state();
    pump_for(200ms);
    GtkAllocation area;
    gtk_widget_get_allocation(GTK_WIDGET(s->window->widget()), &area);
    EXPECT_EQ(area.width, 1920);
    EXPECT_EQ(area.height, 1080);
    EXPECT_EQ(read_clipboard_pumping(), "[]\n[]") << "the clipboard is emptied";
  }

  // A second client appears (the watch would report it); the test window stays above it.
  second.emplace(std::vector<std::string>{self_path, "--plain-window"}, kQuiet);
  std::string second_id;
  ASSERT_TRUE(
      pump_until([&] { return !(second_id = run("xdotool search --name '^second client$' | head -n1")).empty(); }, 5s));
  pump_for(500ms);
  {
    SCOPED_TRACE("stacking");
    std::string stacking = run("xprop -root _NET_CLIENT_LIST_STACKING");
    char ours[32], theirs[32];
    std::snprintf(ours, sizeof ours, "0x%lx", s->xid);
    std::snprintf(theirs, sizeof theirs, "0x%lx", std::stoul(second_id));
    EXPECT_GT(stacking.find(ours), stacking.find(theirs)) << stacking;  // later = higher
    screenshot("lockdown-2-during.png");
  }
  focus_ours();

  {
    SCOPED_TRACE("window-manager shortcuts");
    s->shell_app->forget();
    (void)run("xdotool key alt+Tab; xdotool key alt+F4; xdotool key super");
    pump_for(700ms);
    EXPECT_TRUE(ours_active());
    EXPECT_NE(s->window->widget(), nullptr);
    EXPECT_TRUE(kinds().empty());
  }
  {
    SCOPED_TRACE("close request through the window manager");
    (void)run(self_path + " --request-close " + std::to_string(s->xid));
    pump_for(700ms);
    EXPECT_NE(s->window->widget(), nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(s->window->widget())));
    EXPECT_EQ(kinds(), std::vector<std::string>{"exit-attempt"});
  }
  {
    SCOPED_TRACE("minimise is undone");
    (void)run("xdotool windowminimize " + std::to_string(s->xid));
    pump_for(500ms);
    EXPECT_FALSE(has_state(GDK_WINDOW_STATE_ICONIFIED));
    focus_ours();
  }
  {
    SCOPED_TRACE("focus taken by another client comes back");
    pump_for(400ms);
    s->shell_app->forget();
    (void)run("xdotool windowactivate " + second_id + " 2>/dev/null");
    ASSERT_TRUE(pump_until([] { return kinds().size() >= 2; }, 3s)) << ::testing::PrintToString(kinds());
    auto sent = s->shell_app->sent();
    EXPECT_EQ(sent[0].payload["kind"], "focus-lost");
    EXPECT_EQ(sent[0].target, "*");
    EXPECT_EQ(sent[1].payload["kind"], "focus-returned");
    ASSERT_TRUE(sent[1].payload["awayMs"].is_number_unsigned()) << sent[1].payload.dump();
    auto away = sent[1].payload["awayMs"].get<std::uint64_t>();
    EXPECT_GE(away, 250u);
    EXPECT_LT(away, 2000u);
    EXPECT_TRUE(ours_active());
  }
  {
    SCOPED_TRACE("exit");
    auto status = exit();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_FALSE(status->active);
    ASSERT_TRUE(pump_until([] { return !has_state(GDK_WINDOW_STATE_FULLSCREEN) && !kept_above(); }, 3s));
    pump_for(300ms);
    EXPECT_TRUE(s->controls->closable());
    EXPECT_TRUE(s->controls->minimizable());
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    EXPECT_FALSE(gdk_display_device_is_grabbed(gdk_display_get_default(), gdk_seat_get_keyboard(seat)));
    EXPECT_EQ(read_clipboard_pumping(), "[]\n[]");
    screenshot("lockdown-3-after.png");
    // Outside lockdown the window manager's shortcuts work again.
    focus_ours();
    (void)run("xdotool windowactivate " + second_id + " 2>/dev/null");
    EXPECT_TRUE(pump_until([&] { return active_window() == second_id; }, 3s));
  }
  second->stop();
}

// Whether our window is the window manager's active one is kept between
// changes rather than asked of the X server at every call; it must still
// follow each change at once: when the window manager's notice is still
// waiting in the connection (the main loop has not run since) and when the
// toolkit has already taken it.
TEST_F(LockdownWindowTest, TheActiveWindowIsFollowedAsItChanges) {
  auto* window = GTK_WINDOW(s->window->widget());
  focus_ours();
  EXPECT_EQ(gtk::is_active_toplevel(window), true);
  helpers::Child second({self_path, "--plain-window"}, kQuiet);
  std::string second_id;
  ASSERT_TRUE(
      pump_until([&] { return !(second_id = run("xdotool search --name '^second client$' | head -n1")).empty(); }, 5s));
  pump_until([&] { return active_window() == second_id; }, 3s);
  focus_ours();
  EXPECT_EQ(gtk::is_active_toplevel(window), true);

  // No main loop between the switch and the questions.
  (void)run("xdotool windowactivate --sync " + second_id + " 2>/dev/null");
  bool followed = false;
  for (int i = 0; i < 200 && !followed; ++i) {
    followed = gtk::is_active_toplevel(window) == false;
    if (!followed) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(followed) << "still answered active after another client took focus";
  // And with the toolkit's loop running, back and forth.
  focus_ours();
  EXPECT_TRUE(pump_until([&] { return gtk::is_active_toplevel(window) == true; }, 3s));
  (void)run("xdotool windowactivate --sync " + second_id + " 2>/dev/null");
  EXPECT_TRUE(pump_until([&] { return gtk::is_active_toplevel(window) == false; }, 3s));
  focus_ours();
  EXPECT_TRUE(pump_until([&] { return gtk::is_active_toplevel(window) == true; }, 3s));
  second.stop();
}

// The window's place is kept between the X server's notices rather than
// read at every call; it must follow each change at once, whether the notice
// still waits in the connection (no main loop since) or the toolkit has
// taken it: another client's window laid over ours, ours resized by another
// client, the other window gone.
TEST_F(LockdownWindowTest, ThePlacementIsFollowedAsTheScreenChanges) {
  focus_ours();
  pump_for(300ms);
  auto placement = [] { return s->controls->window_placement(); };
  auto polled = [&](auto done) {
    for (int i = 0; i < 300; ++i) {
      if (auto p = placement(); p.ok() && done(*p)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  };
  const auto before = placement();
  ASSERT_TRUE(before.ok()) << before.error();
  EXPECT_EQ(before->on_top, true);

  helpers::Child second({self_path, "--plain-window"}, kQuiet);
  EXPECT_TRUE(polled([](const webview::WindowPlacement& p) { return p.on_top == false; }))
      << "another client's window above ours was not seen without the main loop";
  second.stop();
  EXPECT_TRUE(pump_until(
      [&] {
        auto p = placement();
        return p.ok() && p->on_top == true;
      },
      5s));

  const int width = before->window.width;
  const int height = before->window.height;
  (void)run("xdotool windowsize " + std::to_string(s->xid) + " 640 480");
  EXPECT_TRUE(polled([&](const webview::WindowPlacement& p) {
    return p.window.width != width || p.window.height != height;
  })) << "a resize by another client was not seen without the main loop";
  (void)run("xdotool windowsize " + std::to_string(s->xid) + " 1280 820");
  pump_for(300ms);
}

}  // namespace
}  // namespace kestrova

int main(int argc, char** argv) {
  kestrova::self_path = std::filesystem::canonical("/proc/self/exe").string();
  if (argc >= 3 && std::string(argv[1]) == "--own-clipboard") return kestrova::own_clipboard(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "--plain-window") return kestrova::plain_window();
  if (argc >= 2 && std::string(argv[1]) == "--read-clipboard") return kestrova::read_clipboard();
  if (argc >= 3 && std::string(argv[1]) == "--request-close") return kestrova::request_close(argv[2]);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "needs a desktop session (scripts/desktop-session)\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
