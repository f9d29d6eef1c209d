// CPU time of one environment-watch pass over the live machine, against the
// floor of the least any such pass must do: list /proc reading each comm, and
// query the window tree once. Both are measured in the same run with the
// thread's CPU clock; events are counted and nothing is closed. The watch
// gets what the application gives it: processes, windows, application units
// and desktop entries, display count.
//
//   bench_watch [ITERATIONS]        the full report
//   bench_watch --row ITERATIONS    one line: processes, windows, floors, pass

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/linux_platform.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/pipewire_screen_captures.h"
#include "adapters/linux/proc_cgroups.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/x11_workspace.h"
#include "desktop/screen_casts.h"
#include "desktop/snapshot.h"
#include "fakes/quiet_stores.h"
#include "running_apps/running_apps.h"
#include "watch/environment_watch.h"

namespace {

using namespace kestrova;

double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double median_us(int iterations, const std::function<void()>& body) {
  body();  // warm-up
  std::vector<double> samples;
  for (int i = 0; i < iterations; ++i) {
    const double start = thread_cpu_us();
    body();
    samples.push_back(thread_cpu_us() - start);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The least any process listing must do: every id, every name.
std::size_t floor_proc_walk() {
  std::size_t bytes = 0;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return 0;
  char path[300];
  char name[64];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, name, sizeof name);
    if (n > 0) bytes += static_cast<std::size_t>(n);
    ::close(fd);
  }
  ::closedir(dir);
  return bytes;
}

// The least any window walk must do: one tree query, one round trip.
unsigned floor_query_tree(xcb_connection_t* c, xcb_window_t root) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree == nullptr) return 0;
  const unsigned count = static_cast<unsigned>(xcb_query_tree_children_length(tree));
  std::free(tree);
  return count;
}

// The user's media graph as the watch reads it, except that a benchmark ends
// no capture: the links stay, so every pass after the first finds the same
// captures, as during a test.
class BenchScreenCaptures final : public ports::ScreenCaptures {
 public:
  ports::MediaGraph graph() const override { return live_.graph(); }
  void set_listener(std::function<void()>) override {}
  Status remove_link(uint32_t) override { return ok_status(); }

 private:
  linux_platform::PipeWireScreenCaptures live_;
};

// The compositor is the process named by KESTROVA_BENCH_COMPOSITOR_PID (the
// session has none of its own), with no clients.
class BenchCompositorClients final : public ports::CompositorClients {
 public:
  BenchCompositorClients() {
    if (const char* pid = std::getenv("KESTROVA_BENCH_COMPOSITOR_PID")) compositor_ = std::atoi(pid);
  }
  bool present() const { return compositor_.has_value(); }
  Result<ports::CompositorConnections> connections(std::span<const ports::ProcessIdentity>) const override {
    return ports::CompositorConnections{compositor_, {}, 0};
  }

 private:
  std::optional<int32_t> compositor_;
};

struct Machine {
  lockdown::Lockdown lockdown;
  linux_platform::ProcProcessTable processes;
  linux_platform::X11Workspace workspace;
  linux_platform::ProcProcessSignals signals;
  linux_platform::DmiSystemFacts facts;
  linux_platform::RandrDisplayCounter displays;
  linux_platform::OverlayWindowStack windows;
  linux_platform::ProcCgroups cgroups;
  linux_platform::GioDesktopEntries desktop_entries;
  mutable BenchScreenCaptures media;
  BenchCompositorClients compositor;
  bool with_media = false;  // whether the watch reads the media graph
  std::size_t events = 0;

  Machine() {
    lockdown.active = true;
    lockdown.generation = 1;
  }
  mutable fakes::QuietStores stores;  // a watch pass asks nothing of them
  ports::Platform platform() const {
    return ports::Platform{.processes = processes,
                           .workspace = workspace,
                           .signals = signals,
                           .cgroups = &cgroups,
                           .desktop_entries = &desktop_entries,
                           .compositor_clients = with_media && compositor.present() ? &compositor : nullptr,
                           .screen_captures = with_media ? &media : nullptr,
                           .system_facts = facts,
                           .displays = &displays,
                           .windows = &windows,
                           .secrets = stores.keyring,
                           .mixer = stores.mixer};
  }
  watch::WatchContext watch_context() {
    return watch::WatchContext{
        lockdown,
        platform(),
        [this](lockdown::LockdownEvent) { ++events; },
        [](int32_t) {},  // a benchmark closes nothing
        [] {},
        [](std::chrono::milliseconds) {},
        {},
        {},
    };
  }
};

// During a test the main window covers the screen above everything, so the
// window walk ends at the first window: the usual steady state.
xcb_window_t raise_main_window(xcb_connection_t* c, xcb_screen_t* screen) {
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels,
                    screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, window);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  usleep(300000);
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  usleep(100000);
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const bool row = argc > 1 && std::strcmp(argv[1], "--row") == 0;
  const int arg = row ? 2 : 1;
  const int iterations = argc > arg ? std::max(1, std::atoi(argv[arg])) : 200;
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "bench_watch: no X display\n");
    return 1;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;
  const xcb_window_t root = screen->root;

  Machine machine;
  const std::size_t process_count = machine.processes.process_ids().size();
  const unsigned top_level = floor_query_tree(c, root);
  int viewable = 0;
  machine.windows.visit_front_to_back([&](const ports::StackWindow&) { return ++viewable, true; });

  const double floor_proc = median_us(iterations, [] { floor_proc_walk(); });
  const double floor = median_us(iterations, [&] {
    floor_proc_walk();
    floor_query_tree(c, root);
  });

  // Pass costs: the first pass of a watch reports everything it finds; later
  // passes find the same processes already reported, as during a test.
  watch::EnvironmentWatch watch(machine.watch_context(), 1);
  watch.run_pass();
  const std::size_t first_pass_events = machine.events;
  const double pass = median_us(iterations, [&] { watch.run_pass(); });

  if (row) {
    const xcb_window_t main_window = raise_main_window(c, screen);
    machine.windows.set_main_window(main_window);
    const double pass_on_top = median_us(iterations, [&] { watch.run_pass(); });
    std::printf("%9zu %8d %10.0f %10.0f %10.0f %6.2f %10.0f %6.2f\n", process_count, viewable, floor_proc, floor, pass,
                pass / floor, pass_on_top, pass_on_top / floor);
    xcb_disconnect(c);
    return 0;
  }

  const double walk = median_us(iterations, [&] {
    machine.windows.visit_front_to_back([](const ports::StackWindow&) { return true; });
  });
  desktop::Snapshot snapshot(machine.platform());
  const double snapshot_only = median_us(iterations, [&] { snapshot.refresh(); });
  const double user_processes = median_us(iterations, [&] {
    snapshot.refresh();
    (void)desktop::list_user_processes(snapshot, snapshot.own_pid());
  });
  const double running_apps = median_us(iterations, [&] {
    snapshot.refresh();
    (void)running_apps::list_running_apps(snapshot);
  });
  const double workspace_only = median_us(iterations, [&] { (void)machine.workspace.regular_apps(); });
  const double cgroups_only = median_us(iterations, [&] {
    for (int32_t pid : snapshot.process_ids()) (void)machine.cgroups.cgroup_of(pid);
  });
  const double displays_only = median_us(iterations, [&] { (void)machine.displays.active_monitors(); });

  const xcb_window_t main_window = raise_main_window(c, screen);
  machine.windows.set_main_window(main_window);
  const double pass_on_top = median_us(iterations, [&] { watch.run_pass(); });
  // The walk as the watch makes it during a test: it ends at the main window.
  const double walk_on_top = median_us(iterations, [&] {
    machine.windows.visit_front_to_back([](const ports::StackWindow&) { return false; });
  });

  std::printf("processes %zu, top-level windows %u (viewable %d), events on first pass %zu\n", process_count, top_level,
              viewable, first_pass_events);
  std::printf("floor  /proc comm walk                        median %8.1f us CPU\n", floor_proc);
  std::printf("floor  /proc comm walk + one tree query       median %8.1f us CPU\n", floor);
  std::printf("pass   (steady state, full window walk)       median %8.1f us CPU  x floor %.2f\n", pass, pass / floor);
  std::printf("pass   (steady state, main window on top)     median %8.1f us CPU  x floor %.2f\n", pass_on_top,
              pass_on_top / floor);
  std::printf("  of which window walk (full / to the first)  median %8.1f / %.1f us CPU\n", walk, walk_on_top);
  std::printf("  of which /proc snapshot (names)             median %8.1f us CPU\n", snapshot_only);
  std::printf("  snapshot + every user id (no longer a part)  median %8.1f us CPU\n", user_processes);
  std::printf("  of which snapshot + running applications   median %8.1f us CPU\n", running_apps);
  std::printf("  of which desktop applications (windows)     median %8.1f us CPU\n", workspace_only);
  std::printf("  every process's cgroup file (no longer a part) median %6.1f us CPU\n", cgroups_only);
  std::printf("  of which display count (RandR)              median %8.1f us CPU\n", displays_only);
  // The same pass with the media graph read and judged: a second watch, whose
  // first pass reports the captures it finds.
  for (int i = 0; i < 40 && !machine.media.graph().available; ++i) usleep(50000);
  const ports::MediaGraph graph = machine.media.graph();
  machine.with_media = true;
  watch::EnvironmentWatch media_watch(machine.watch_context(), 1);
  const std::size_t events_before = machine.events;
  media_watch.run_pass();
  const std::size_t capture_events = machine.events - events_before;
  const double pass_with_media = median_us(iterations, [&] { media_watch.run_pass(); });
  desktop::Snapshot media_snapshot(machine.platform());
  const desktop::CastOwners owners = desktop::cast_owners(media_snapshot);
  const double captures_only =
      median_us(iterations, [&] { (void)desktop::screen_captures(machine.media.graph(), owners); });
  if (graph.available) {
    std::printf("media graph: %zu nodes, %zu clients, %zu links; events on its first pass %zu\n", graph.nodes.size(),
                graph.clients.size(), graph.links.size(), capture_events);
  } else {
    std::printf("media graph: no PipeWire server for the user\n");
  }
  std::printf("pass   (main window on top) without the media graph  median %8.1f us CPU\n", pass_on_top);
  std::printf("pass   (main window on top) with the media graph     median %8.1f us CPU  (%+.1f us)\n", pass_with_media,
              pass_with_media - pass_on_top);
  std::printf("  of which screen captures (copy + judge)     median %8.1f us CPU\n", captures_only);
  std::printf("watch load (main window on top), one pass per %lld ms: %.4f %% of one core\n",
              static_cast<long long>(watch::WATCH_INTERVAL.count()),
              100.0 * pass_on_top / (static_cast<double>(watch::WATCH_INTERVAL.count()) * 1000.0));
  std::printf("targets: pass <= 2000 us: %s; pass <= 1.3 x floor: %s\n", pass_on_top <= 2000.0 ? "met" : "not met",
              pass_on_top <= 1.3 * floor ? "met" : "not met");
  xcb_disconnect(c);
  return 0;
}
