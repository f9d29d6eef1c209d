// Times the environment checks on the live machine against floors measured
// in the same run: a bare /proc walk that reads every process's comm, and
// that plus one window-tree query. Also the secure_environment report, which
// the application answers on its main thread: its time is the stall.
//   bench_environment [ROUNDS]

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "adapters/linux/linux_platform.h"
#include "desktop/snapshot.h"
#include "environment/detections.h"
#include "environment/environment_report.h"
#include "lockdown/lockdown_state.h"
#include "running_apps/app_units.h"
#include "running_apps/running_apps.h"

namespace {

using Clock = std::chrono::steady_clock;

// The least any process listing must do.
size_t bare_proc_walk() {
  size_t named = 0;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return 0;
  char path[300];
  char buffer[64];
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, buffer, sizeof buffer) > 0) ++named;
    close(fd);
  }
  closedir(dir);
  return named;
}

unsigned query_tree(xcb_connection_t* c, xcb_window_t root) {
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree == nullptr) return 0;
  const unsigned count = static_cast<unsigned>(xcb_query_tree_children_length(tree));
  std::free(tree);
  return count;
}

double median_ms(int rounds, const std::function<size_t()>& work, size_t& last_size) {
  std::vector<double> times;
  work();  // warm-up
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    last_size = work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrova;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const linux_platform::LinuxPlatform machine = linux_platform::make_linux_platform();
  const ports::Platform platform = machine.platform();
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  lockdown::Lockdown lockdown;
  // The probes the application's secure_environment command gives the report.
  const environment::EnvironmentProbes probes{
      [&] { return environment::count_displays(machine.displays.get()); },
      [&] { return environment::detect_virtual_machine(*machine.system_facts); },
      [&] { return environment::detect_remote_access(desktop::Snapshot(*machine.processes)); },
      [] { return std::string("x11"); },
      [&] { return machine.system_facts->ptrace_scope(); },
      [&] { return machine.system_facts->user_namespaces_allowed(); },
  };

  const desktop::Snapshot shared(platform);

  struct Row {
    const char* name;
    std::function<size_t()> work;
  };
  const std::vector<Row> rows = {
      {"floor: bare /proc walk", [] { return bare_proc_walk(); }},
      {"floor: + one tree query", [&] { return bare_proc_walk() + query_tree(x, root); }},
      {"list_processes", [&] { return desktop::list_processes(desktop::Snapshot(*machine.processes)).size(); }},
      {"list_running_apps", [&] { return running_apps::list_running_apps(desktop::Snapshot(platform)).size(); }},
      {"  of which: the desktop snapshot", [&] { return desktop::Snapshot(platform).process_ids().size(); }},
      {"  of which: desktop windows", [&] { return machine.workspace->regular_apps().size(); }},
      // On a snapshot taken beforehand, as the listing shares its own.
      {"  of which: application units",
       [&] { return running_apps::unit_app_candidates(shared, shared.own_pid(), {}).size(); }},
      {"  every cgroup file (where no hierarchy)",
       [&] {
         size_t read = 0;
         for (int32_t pid : machine.processes->process_ids()) read += machine.cgroups->cgroup_of(pid).has_value();
         return read;
       }},
      {"  of which: user processes",
       [&] {
         return desktop::list_user_processes(desktop::Snapshot(*machine.processes), machine.processes->current_pid())
             .size();
       }},
      {"detect_remote_access",
       [&] { return environment::detect_remote_access(desktop::Snapshot(*machine.processes)).size(); }},
      {"detect_virtual_machine",
       [&] { return size_t{environment::detect_virtual_machine(*machine.system_facts).has_value()}; }},
      {"count_displays", [&] { return size_t{environment::count_displays(machine.displays.get())}; }},
      {"remote + vm + displays",
       [&] {
         return environment::detect_remote_access(desktop::Snapshot(*machine.processes)).size() +
                size_t{environment::detect_virtual_machine(*machine.system_facts).has_value()} +
                environment::count_displays(machine.displays.get());
       }},
      {"secure_environment (main thread stall)",
       [&] { return environment::secure_environment(&lockdown, probes).size(); }},
  };

  std::printf("%-40s %10s %8s %8s\n", "check", "median ms", "x floor", "items");
  double floor_ms = 0;
  for (const Row& row : rows) {
    size_t items = 0;
    const double ms = median_ms(rounds, row.work, items);
    if (floor_ms == 0) floor_ms = ms;
    std::printf("%-40s %10.3f %8.1f %8zu\n", row.name, ms, ms / floor_ms, items);
  }
  return 0;
}
