// One environment-watch pass over the live machine, against the floor of the
// least any such pass must do: list /proc reading each comm, and query the
// window tree once. Both are measured in the same run, each run of a body
// three ways: the watching thread's CPU time, the wall time it took (which
// holds the waits for the X server's replies), and the X server's CPU time
// meanwhile (the server at the other end of the connection, as the kernel
// tells). Every figure is the median of 7 rounds' medians with their range;
// a ratio is taken within each round, against the floor timed in the same
// round. Events are counted and nothing is closed. The watch gets what the
// application gives it: processes, windows, application units and desktop
// entries, display count.
//
//   bench_watch [PER_ROUND]         the full report (PER_ROUND runs a round, 30)
//   bench_watch --row PER_ROUND     one line: processes, windows, floor, passes

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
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
#include "spread.h"
#include "watch/environment_watch.h"

namespace {

using namespace kestrova;
using bench::shown;
using bench::Spread;
using bench::spread_of;

constexpr int ROUNDS = 7;

double clock_us(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The X server at the other end of the connection, as the kernel tells it
// (the peer of the local socket). Its process CPU clock is the sum of its
// threads' user and system time, as /proc/PID/stat's utime + stime, at
// nanoseconds instead of clock ticks (a pass costs the server far less than
// one tick).
class ServerClock {
 public:
  explicit ServerClock(xcb_connection_t* c) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(xcb_get_file_descriptor(c), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0 &&
        clock_getcpuclockid(peer.pid, &clock_) == 0) {
      pid_ = peer.pid;
    }
  }
  bool known() const { return pid_ > 0; }
  int pid() const { return pid_; }
  double now_us() const { return known() ? clock_us(clock_) : 0; }

 private:
  int pid_ = 0;
  clockid_t clock_{};
};

struct Costs {
  double thread = 0;  // the watching thread's CPU
  double wall = 0;
  double server = 0;  // the X server's CPU meanwhile
  double both = 0;    // thread + server
};

// The medians of one round of runs of BODY.
Costs round_of(int runs, const ServerClock& server, const std::function<void()>& body) {
  std::vector<double> thread, wall, server_cpu, both;
  for (int i = 0; i < runs; ++i) {
    const double server_start = server.now_us();
    const double thread_start = clock_us(CLOCK_THREAD_CPUTIME_ID);
    const double wall_start = clock_us(CLOCK_MONOTONIC);
    body();
    const double wall_end = clock_us(CLOCK_MONOTONIC);
    const double thread_end = clock_us(CLOCK_THREAD_CPUTIME_ID);
    const double server_end = server.now_us();
    thread.push_back(thread_end - thread_start);
    wall.push_back(wall_end - wall_start);
    server_cpu.push_back(server_end - server_start);
    both.push_back(thread.back() + server_cpu.back());
  }
  return Costs{bench::median_of(thread), bench::median_of(wall), bench::median_of(server_cpu), bench::median_of(both)};
}

struct Measured {
  std::vector<Costs> rounds;
  Spread of(double Costs::*cost) const {
    std::vector<double> values;
    for (const Costs& round : rounds) values.push_back(round.*cost);
    return spread_of(values);
  }
};

// A body timed with its floor in the same rounds, so each round gives a ratio.
struct Compared {
  Measured floor;
  Measured pass;
  Spread ratio(double Costs::*cost) const {
    std::vector<double> values;
    for (std::size_t i = 0; i < pass.rounds.size(); ++i) {
      const double under = floor.rounds[i].*cost;
      if (under > 0) values.push_back(pass.rounds[i].*cost / under);
    }
    return spread_of(values);
  }
};

struct Timing {
  int per_round;
  const ServerClock& server;

  Measured measure(const std::function<void()>& body) const {
    body();  // warm-up
    Measured measured;
    for (int r = 0; r < ROUNDS; ++r) measured.rounds.push_back(round_of(per_round, server, body));
    return measured;
  }
  Compared against(const std::function<void()>& floor, const std::function<void()>& body) const {
    floor();
    body();
    Compared compared;
    for (int r = 0; r < ROUNDS; ++r) {
      compared.floor.rounds.push_back(round_of(per_round, server, floor));
      compared.pass.rounds.push_back(round_of(per_round, server, body));
    }
    return compared;
  }
};

std::string costs_of(const Measured& m) {
  return "thread CPU " + shown(m.of(&Costs::thread)) + "  wall " + shown(m.of(&Costs::wall)) + "  X server CPU " +
         shown(m.of(&Costs::server));
}

std::string ratios_of(const Compared& c) {
  return "x floor: thread CPU " + shown(c.ratio(&Costs::thread), 2) + "  wall " + shown(c.ratio(&Costs::wall), 2) +
         "  thread + X server CPU " + shown(c.ratio(&Costs::both), 2);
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
  std::size_t events = 0;

  Machine() {
    lockdown.active = true;
    lockdown.generation = 1;
  }
  mutable fakes::QuietStores stores;  // a watch pass asks nothing of them
  // WITH_MEDIA: whether the watch reads the media graph.
  ports::Platform platform(bool with_media) const {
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
  watch::WatchContext watch_context(bool with_media) {
    return watch::WatchContext{
        lockdown,
        platform(with_media),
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
  const int per_round = argc > arg ? std::max(1, std::atoi(argv[arg])) : 30;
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
  const ServerClock server(c);
  const Timing timing{per_round, server};

  Machine machine;
  const std::size_t process_count = machine.processes.process_ids().size();
  const unsigned top_level = floor_query_tree(c, root);
  int viewable = 0;
  machine.windows.visit_front_to_back([&](const ports::StackWindow&) { return ++viewable, true; });
  const auto floor = [&] {
    floor_proc_walk();
    floor_query_tree(c, root);
  };

  // Pass costs: the first pass of a watch reports everything it finds; later
  // passes find the same processes already reported, as during a test.
  watch::EnvironmentWatch watch(machine.watch_context(false), 1);
  watch.run_pass();
  const std::size_t first_pass_events = machine.events;
  const auto pass = [&] { watch.run_pass(); };

  if (row) {
    const Compared full = timing.against(floor, pass);
    const xcb_window_t main_window = raise_main_window(c, screen);
    machine.windows.set_main_window(main_window);
    const Compared on_top = timing.against(floor, pass);
    std::printf("%9zu %8d %8.0f %8.0f %8.0f %8.0f %-18s %8.0f %8.0f %8.0f %s\n", process_count, viewable,
                full.floor.of(&Costs::thread).median, full.pass.of(&Costs::thread).median,
                full.pass.of(&Costs::wall).median, full.pass.of(&Costs::server).median,
                shown(full.ratio(&Costs::both), 2).c_str(), on_top.pass.of(&Costs::thread).median,
                on_top.pass.of(&Costs::wall).median, on_top.pass.of(&Costs::server).median,
                shown(on_top.ratio(&Costs::both), 2).c_str());
    xcb_disconnect(c);
    return 0;
  }

  // The same pass with the media graph read and judged: a second watch, whose
  // first pass reports the captures it finds.
  for (int i = 0; i < 40 && !machine.media.graph().available; ++i) usleep(50000);
  const ports::MediaGraph graph = machine.media.graph();
  watch::EnvironmentWatch media_watch(machine.watch_context(true), 1);
  const std::size_t events_before = machine.events;
  media_watch.run_pass();
  const std::size_t capture_events = machine.events - events_before;
  const auto media_pass = [&] { media_watch.run_pass(); };

  const Measured floor_proc = timing.measure([] { floor_proc_walk(); });
  const Compared full = timing.against(floor, pass);
  const Compared full_media = timing.against(floor, media_pass);

  const Measured walk =
      timing.measure([&] { machine.windows.visit_front_to_back([](const ports::StackWindow&) { return true; }); });
  desktop::Snapshot snapshot(machine.platform(false));
  const Measured snapshot_only = timing.measure([&] { snapshot.refresh(); });
  const Measured user_processes = timing.measure([&] {
    snapshot.refresh();
    (void)desktop::list_user_processes(snapshot, snapshot.own_pid());
  });
  const Measured running_apps = timing.measure([&] {
    snapshot.refresh();
    (void)running_apps::list_running_apps(snapshot);
  });
  const Measured workspace_only = timing.measure([&] { (void)machine.workspace.regular_apps(); });
  const Measured cgroups_only = timing.measure([&] {
    for (int32_t pid : snapshot.process_ids()) (void)machine.cgroups.cgroup_of(pid);
  });
  const Measured displays_only = timing.measure([&] { (void)machine.displays.active_monitors(); });
  desktop::Snapshot media_snapshot(machine.platform(true));
  const desktop::CastOwners owners = desktop::cast_owners(media_snapshot);
  const Measured captures_only = timing.measure([&] { (void)desktop::screen_captures(machine.media.graph(), owners); });

  const xcb_window_t main_window = raise_main_window(c, screen);
  machine.windows.set_main_window(main_window);
  const Compared on_top = timing.against(floor, pass);
  const Compared on_top_media = timing.against(floor, media_pass);
  // The walk as the watch makes it during a test: it ends at the main window.
  const Measured walk_on_top =
      timing.measure([&] { machine.windows.visit_front_to_back([](const ports::StackWindow&) { return false; }); });

  std::printf("processes %zu, top-level windows %u (viewable %d), events on first pass %zu\n", process_count, top_level,
              viewable, first_pass_events);
  if (graph.available) {
    std::printf("media graph: %zu nodes, %zu clients, %zu links; events on its first pass %zu\n", graph.nodes.size(),
                graph.clients.size(), graph.links.size(), capture_events);
  } else {
    std::printf("media graph: no PipeWire server for the user\n");
  }
  if (server.known()) {
    std::printf("X server: pid %d (the peer of the connection)\n", server.pid());
  } else {
    std::printf("X server: not told by the connection; its CPU reads 0\n");
  }
  std::printf("microseconds a run: median of %d rounds of %d [lowest-highest round]\n", ROUNDS, per_round);
  std::printf("floor  /proc comm walk                     %s\n", costs_of(floor_proc).c_str());
  std::printf("floor  /proc comm walk + one tree query    %s\n", costs_of(full.floor).c_str());
  const struct {
    const char* name;
    const Compared& compared;
  } passes[] = {
      {"pass   full window walk, media graph      ", full_media},
      {"pass   full window walk, no media graph   ", full},
      {"pass   main window on top, media graph    ", on_top_media},
      {"pass   main window on top, no media graph ", on_top},
  };
  for (const auto& p : passes) {
    std::printf("%s%s\n", p.name, costs_of(p.compared.pass).c_str());
    std::printf("         %s\n", ratios_of(p.compared).c_str());
  }
  const struct {
    const char* name;
    const Measured& measured;
  } parts[] = {
      {"  window walk, full                       ", walk},
      {"  window walk, to the main window         ", walk_on_top},
      {"  /proc snapshot (names)                  ", snapshot_only},
      {"  snapshot + every user id (not a part)   ", user_processes},
      {"  snapshot + running applications         ", running_apps},
      {"  desktop applications (windows)          ", workspace_only},
      {"  every cgroup file (not a part)          ", cgroups_only},
      {"  display count (RandR)                   ", displays_only},
      {"  screen captures (copy + judge)          ", captures_only},
  };
  std::printf("parts of a pass:\n");
  for (const auto& p : parts) std::printf("%s%s\n", p.name, costs_of(p.measured).c_str());

  // The targets are judged on the worst case measured: every window walked,
  // the media graph read.
  const double worst_wall = full_media.pass.of(&Costs::wall).median;
  const double worst_cpu = full_media.pass.of(&Costs::both).median;
  const double worst_ratio = full_media.ratio(&Costs::both).median;
  std::printf("watch load (worst case), one pass per %lld ms: %.4f %% of one core (thread + X server)\n",
              static_cast<long long>(watch::WATCH_INTERVAL.count()),
              100.0 * worst_cpu / (static_cast<double>(watch::WATCH_INTERVAL.count()) * 1000.0));
  std::printf(
      "targets (worst case: full window walk, media graph): wall %.0f us <= 2000 us: %s; "
      "thread + X server CPU %.2f x floor <= 1.3: %s\n",
      worst_wall, worst_wall <= 2000.0 ? "met" : "not met", worst_ratio, worst_ratio <= 1.3 ? "met" : "not met");
  xcb_disconnect(c);
  return 0;
}
