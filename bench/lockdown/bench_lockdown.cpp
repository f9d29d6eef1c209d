// Times, on a real window under the session's window manager:
//   entry: from the lockdown_enter call to the window manager reporting the
//          window full screen and kept above;
//   refocus: from another client taking focus to our window being active
//          again (the refocus delay is part of it).
// Each beside its floor, measured in the same run on the same window: the
// plain GTK calls (gtk_window_fullscreen and keep-above; gtk_window_present
// as soon as focus is seen lost), with none of lockdown's own work. Our
// refocus waits 300 ms on purpose before it takes focus back, so its ratio
// is mostly that wait.
// Prints the median and range of each over the runs, and the ratio of the
// medians.
// Usage: bench/run BUILD_DIR lockdown [-- RUNS]

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "adapters/gtk/gtk_active_window.h"
#include "adapters/gtk/gtk_lockdown_controls.h"
#include "adapters/gtk/gtk_lockdown_window_events.h"
#include "adapters/gtk/gtk_main_thread.h"
#include "adapters/gtk/gtk_window.h"
#include "lockdown/focus_exit_watch.h"
#include "lockdown/lockdown_commands.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#undef Status
#undef Bool

using namespace kestrova;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

class BenchApp final : public webview::App, public webview::EventSink, public webview::Opener {
 public:
  explicit BenchApp(webview::MainThread& main) : main_(main) {}
  webview::Window* find_window(std::string_view) override { return nullptr; }
  webview::EventSink& events() override { return *this; }
  webview::Opener& opener() override { return *this; }
  webview::MainThread& main_thread() override { return main_; }
  Status open_uri(std::string_view) override { return ok_status(); }
  bool reaches_desktop() const override { return true; }
  void emit_to(std::string_view, std::string_view, std::string) override {}
  void emit_all(std::string_view, std::string) override {}

 private:
  webview::MainThread& main_;
};

template <typename Pred>
bool pump_until(Pred done, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool wm_state_has(GtkWindow* window, const char* state_name) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Atom wanted = gdk_x11_get_xatom_by_name_for_display(display, state_name);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  bool found = false;
  gdk_x11_display_error_trap_push(display);
  if (XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), gdk_x11_window_get_xid(gdk_window),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &remaining, &data) == Success &&
      data != nullptr) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(display);
  return found;
}

struct Stats {
  double median, min, max;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  GtkApplication* app = gtk_application_new("com.kestrova.bench.lockdown", G_APPLICATION_NON_UNIQUE);
  if (!g_application_register(G_APPLICATION(app), nullptr, nullptr)) return 1;

  // A second client to take focus away.
  pid_t other = fork();
  if (other == 0) {
    execlp("xmessage", "xmessage", "-geometry", "200x80+20+20", "other client", nullptr);
    _exit(127);
  }

  gtk::GtkMainThread main_thread;
  BenchApp shell_app(main_thread);
  GtkWidget* widget = gtk_application_window_new(app);
  gtk_window_set_default_size(GTK_WINDOW(widget), 800, 600);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));
  webkit_web_view_load_html(view, "<p>bench</p>", "http://localhost/");
  gtk::GtkShellWindow window("main", main_thread);
  window.attach(GTK_WINDOW(widget), view);
  gtk_widget_show_all(widget);

  lockdown::Lockdown state;
  gtk::GtkLockdownControls controls(window, app, main_thread, "Kestrova");
  gtk::GtkLockdownWindowEvents events(controls, [&](webview::WindowEvent& e) {
    lockdown::on_window_event(shell_app, state, controls, e);
  });
  lockdown::LockdownServices services{main_thread, controls, [] { return std::vector<std::string>{}; },
                                      [](std::uint64_t) {}};
  pump_until([&] { return gtk_widget_get_mapped(widget); }, 5s);
  GtkWindow* w = GTK_WINDOW(widget);
  pump_until([] { return false; }, 1000ms);

  auto covered = [&] { return wm_state_has(w, "_NET_WM_STATE_FULLSCREEN") && wm_state_has(w, "_NET_WM_STATE_ABOVE"); };
  auto focused = [&] { return gtk::is_active_toplevel(w).value_or(false); };
  const std::string activate_other = "xdotool search --class Xmessage windowactivate 2>/dev/null";
  std::vector<double> entry_ms, refocus_ms, floor_entry_ms, floor_refocus_ms;
  for (int i = 0; i < runs; ++i) {
    // The floor: the same window asked directly.
    auto floor_start = Clock::now();
    gtk_window_fullscreen(w);
    gtk_window_set_keep_above(w, TRUE);
    if (pump_until(covered, 5s)) {
      floor_entry_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - floor_start).count());
    }
    pump_until(focused, 3s);
    pump_until([] { return false; }, 300ms);
    auto floor_lost = Clock::now();
    if (std::system(activate_other.c_str()) != 0) break;
    if (pump_until([&] { return !gtk::is_active_toplevel(w).value_or(true); }, 2s)) {
      gtk_window_present(w);
      if (pump_until(focused, 3s)) {
        floor_refocus_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - floor_lost).count());
      }
    }
    gtk_window_set_keep_above(w, FALSE);
    gtk_window_unfullscreen(w);
    pump_until([&] { return !wm_state_has(w, "_NET_WM_STATE_FULLSCREEN"); }, 5s);
    pump_until([] { return false; }, 300ms);

    std::atomic<bool> done{false};
    auto start = Clock::now();
    std::thread task([&] {
      (void)lockdown::lockdown_enter(state, window, services);
      done = true;
    });
    bool is_covered = pump_until(covered, 5s);
    auto covered_at = Clock::now();
    pump_until([&] { return done.load(); }, 10s);
    task.join();
    if (is_covered) entry_ms.push_back(std::chrono::duration<double, std::milli>(covered_at - start).count());
    pump_until(focused, 3s);
    pump_until([] { return false; }, 300ms);

    auto lost = Clock::now();
    if (std::system(activate_other.c_str()) != 0) break;
    bool left = pump_until([&] { return !gtk::is_active_toplevel(w).value_or(true); }, 2s);
    bool back = left && pump_until([&] { return gtk::is_active_toplevel(w).value_or(false); }, 3s);
    if (back) refocus_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - lost).count());

    std::thread leave([&] { (void)lockdown::lockdown_exit(state, window, services); });
    pump_until([&] { return !wm_state_has(w, "_NET_WM_STATE_FULLSCREEN"); }, 5s);
    leave.join();
    pump_until([] { return false; }, 300ms);
  }
  kill(other, SIGTERM);
  waitpid(other, nullptr, 0);

  if (entry_ms.empty() || refocus_ms.empty() || floor_entry_ms.empty() || floor_refocus_ms.empty()) {
    std::fprintf(stderr, "no complete run (entry %zu, refocus %zu, floor %zu and %zu)\n", entry_ms.size(),
                 refocus_ms.size(), floor_entry_ms.size(), floor_refocus_ms.size());
    return 1;
  }
  auto print = [](const char* what, const std::vector<double>& ours, const std::vector<double>& floor) {
    const Stats o = stats(ours);
    const Stats f = stats(floor);
    std::printf("%s: median %.1f ms [%.1f-%.1f], floor %.1f ms [%.1f-%.1f], ratio %.2f (%zu and %zu runs)\n", what,
                o.median, o.min, o.max, f.median, f.min, f.max, o.median / f.median, ours.size(), floor.size());
  };
  print("lockdown entry -> full screen and above", entry_ms, floor_entry_ms);
  print("focus lost -> focused again            ", refocus_ms, floor_refocus_ms);
  return 0;
}
