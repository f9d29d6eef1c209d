// CPU time of one environment-watch pass over the live machine, against the
// floor of the least any such pass must do: list /proc reading each comm, and
// query the window tree once. Both are measured in the same run with the
// thread's CPU clock; events are counted and nothing is closed.
//
//   bench_watch [ITERATIONS]

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/proc_process_signals.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/randr_displays.h"
#include "adapters/linux/x11_workspace.h"
#include "apps/environment_watch.h"
#include "apps/watch_process_snapshot.h"
#include "environment/process_list.h"

// Xlib last: its macros (Status, None, Bool) would rename names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace kestrova;

double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double median_us(int iterations, const std::function<void()>& body) {
  std::vector<double> samples;
  for (int i = 0; i < iterations; ++i) {
    const double start = thread_cpu_us();
    body();
    samples.push_back(thread_cpu_us() - start);
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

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

unsigned floor_query_tree(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) && children) XFree(children);
  return count;
}

struct Counts {
  std::size_t processes = 0;
  unsigned windows = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_watch: no X display\n");
    return 1;
  }

  lockdown::Lockdown lockdown;
  lockdown.active = true;
  lockdown.generation = 1;
  linux_platform::ProcProcessTable processes;
  linux_platform::X11Workspace workspace;
  linux_platform::ProcProcessSignals signals;
  linux_platform::DmiSystemFacts facts;
  linux_platform::RandrDisplayCounter displays;
  linux_platform::OverlayWindowStack windows;
  std::size_t events = 0;
  apps::WatchPlatform platform{
      lockdown,
      apps::AppsPlatform{processes, workspace, signals},
      facts,
      &displays,
      &windows,
      [&](std::string, std::optional<std::string>, std::optional<uint32_t>) { ++events; },
      [](int32_t) {},  // a benchmark closes nothing
      [] {},
      [](std::chrono::milliseconds) {},
  };

  Counts counts;
  counts.processes = processes.process_ids().size();
  counts.windows = floor_query_tree(display);
  int viewable = 0;
  windows.visit_front_to_back([&](const apps::StackWindow&) { return ++viewable, true; });

  const double floor = median_us(iterations, [&] {
    floor_proc_walk();
    floor_query_tree(display);
  });

  // Pass costs: the first pass of a watch reports everything it finds; later
  // passes find the same processes already reported, as during a test.
  apps::EnvironmentWatch watch(platform, 1);
  watch.run_pass();
  const std::size_t first_pass_events = events;
  const double pass = median_us(iterations, [&] { watch.run_pass(); });

  const double walk = median_us(iterations, [&] {
    windows.visit_front_to_back([](const apps::StackWindow&) { return true; });
  });
  const double snapshot_only = median_us(iterations, [&] { apps::WatchProcessSnapshot snapshot(processes); });
  const double user_processes = median_us(iterations, [&] {
    apps::WatchProcessSnapshot snapshot(processes);
    (void)environment::list_user_processes(snapshot, snapshot.current_pid());
  });
  const double workspace_only = median_us(iterations, [&] { (void)workspace.regular_apps(); });
  const double displays_only = median_us(iterations, [&] { (void)displays.active_monitors(); });

  // During a test the main window covers the screen above everything, so the
  // window walk ends at the first window: the usual steady state.
  XSetWindowAttributes attributes{};
  const Window main_window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, 0, &attributes);
  XMapRaised(display, main_window);
  XSync(display, False);
  usleep(300000);
  XRaiseWindow(display, main_window);
  XSync(display, False);
  usleep(100000);
  windows.set_main_window(main_window);
  const double pass_on_top = median_us(iterations, [&] { watch.run_pass(); });

  std::printf("processes %zu, top-level windows %u (viewable %d), events on first pass %zu\n", counts.processes,
              counts.windows, viewable, first_pass_events);
  std::printf("floor  (/proc comm walk + XQueryTree)  median %8.1f us CPU\n", floor);
  std::printf("pass   (steady state, full window walk) median %8.1f us CPU  ratio %.2f\n", pass, pass / floor);
  std::printf("pass   (steady state, main window on top) median %6.1f us CPU  ratio %.2f\n", pass_on_top,
              pass_on_top / floor);
  std::printf("  of which window walk                 median %8.1f us CPU\n", walk);
  std::printf("  of which /proc snapshot (names)       median %8.1f us CPU\n", snapshot_only);
  std::printf("  of which snapshot + user ids         median %8.1f us CPU\n", user_processes);
  std::printf("  of which desktop applications        median %8.1f us CPU\n", workspace_only);
  std::printf("  of which display count (RandR)       median %8.1f us CPU\n", displays_only);
  std::printf("watch load (main window on top), one pass per %lld ms: %.4f %% of one core (target < 0.1 %%, pass < 2000 us)\n",
              static_cast<long long>(apps::WATCH_INTERVAL.count()),
              100.0 * pass_on_top / (static_cast<double>(apps::WATCH_INTERVAL.count()) * 1000.0));
  std::printf("target met: %s\n", pass_on_top < 2000.0 ? "yes" : "no");
  XCloseDisplay(display);
  return 0;
}
