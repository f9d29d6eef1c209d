// Times the environment checks on the live machine against floors written
// here without the project's code and measured in the same run: a bare /proc
// walk (each process's comm; then each stat and the owner of its folder, what
// a process listing needs), and that plus the X queries the desktop checks
// make (the window tree, the window manager's list, every client's pid, each
// top-level window's attributes, state and children, each client's type,
// state, application id and class, the RandR monitors), pipelined the plain
// way. Also the secure_environment report, which the application answers on
// its main thread: its time is the stall. Every figure is the median of 7
// rounds' medians with their range; a ratio is taken within each round,
// against the full floor timed in the same round.
//   bench_environment [PER_ROUND]       (runs a round, 7)

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "spread.h"

namespace {

using Clock = std::chrono::steady_clock;
using kestrova::bench::shown;
using kestrova::bench::Spread;

constexpr int ROUNDS = 7;

// The least any process listing must do: every id, every name.
size_t bare_comm_walk() {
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

// What a listing of processes needs: name, parent and start time from each
// stat, the owner from its folder.
size_t bare_stat_walk() {
  size_t listed = 0;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return 0;
  const int proc = dirfd(dir);
  char path[300];
  char buffer[1024];
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    struct stat owner {};
    if (fstatat(proc, entry->d_name, &owner, 0) != 0) continue;
    std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, buffer, sizeof buffer) > 0) ++listed;
    close(fd);
  }
  closedir(dir);
  return listed;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t found = reply != nullptr ? reply->atom : XCB_NONE;
  std::free(reply);
  return found;
}

struct Atoms {
  xcb_atom_t client_list, wm_state, window_type, window_state, application_id, utf8;
  explicit Atoms(xcb_connection_t* c)
      : client_list(atom(c, "_NET_CLIENT_LIST")),
        wm_state(atom(c, "WM_STATE")),
        window_type(atom(c, "_NET_WM_WINDOW_TYPE")),
        window_state(atom(c, "_NET_WM_STATE")),
        application_id(atom(c, "_GTK_APPLICATION_ID")),
        utf8(atom(c, "UTF8_STRING")) {}
};

xcb_get_property_cookie_t property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  return xcb_get_property(c, 0, window, name, type, 0, 1024);
}

bool has_property(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  const bool found = reply != nullptr && reply->type != XCB_NONE;
  std::free(reply);
  return found;
}

// The desktop's windows in four round trips, every request of one round sent
// before its first reply is read. Returns the clients found.
size_t bare_x_queries(xcb_connection_t* c, xcb_window_t root, const Atoms& a) {
  const auto tree_cookie = xcb_query_tree(c, root);
  const auto list_cookie = property(c, root, a.client_list, XCB_ATOM_WINDOW);
  xcb_res_client_id_spec_t every_client{XCB_NONE, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  const auto pids_cookie = xcb_res_query_client_ids(c, 1, &every_client);
  const auto monitors_cookie = xcb_randr_get_monitors(c, root, 1);
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, tree_cookie, nullptr);
  std::free(xcb_get_property_reply(c, list_cookie, nullptr));
  std::free(xcb_res_query_client_ids_reply(c, pids_cookie, nullptr));
  std::free(xcb_randr_get_monitors_reply(c, monitors_cookie, nullptr));
  if (tree == nullptr) return 0;
  const std::vector<xcb_window_t> tops(xcb_query_tree_children(tree),
                                       xcb_query_tree_children(tree) + xcb_query_tree_children_length(tree));
  std::free(tree);

  std::vector<xcb_get_window_attributes_cookie_t> attributes;
  std::vector<xcb_get_property_cookie_t> states;
  std::vector<xcb_query_tree_cookie_t> trees;
  for (xcb_window_t top : tops) {
    attributes.push_back(xcb_get_window_attributes(c, top));
    states.push_back(property(c, top, a.wm_state, a.wm_state));
    trees.push_back(xcb_query_tree(c, top));
  }
  std::vector<xcb_window_t> clients, children;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    xcb_get_window_attributes_reply_t* attribute = xcb_get_window_attributes_reply(c, attributes[i], nullptr);
    const bool frame = attribute != nullptr && attribute->override_redirect == 0;
    std::free(attribute);
    if (has_property(c, states[i]) && frame) clients.push_back(tops[i]);
    xcb_query_tree_reply_t* inside = xcb_query_tree_reply(c, trees[i], nullptr);
    if (inside != nullptr && frame) {
      const xcb_window_t* first = xcb_query_tree_children(inside);
      children.insert(children.end(), first, first + xcb_query_tree_children_length(inside));
    }
    std::free(inside);
  }
  std::vector<xcb_get_property_cookie_t> child_states;
  for (xcb_window_t child : children) child_states.push_back(property(c, child, a.wm_state, a.wm_state));
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (has_property(c, child_states[i])) clients.push_back(children[i]);
  }

  std::vector<xcb_get_property_cookie_t> asked;
  for (xcb_window_t client : clients) {
    asked.push_back(property(c, client, a.window_type, XCB_ATOM_ATOM));
    asked.push_back(property(c, client, a.window_state, XCB_ATOM_ATOM));
    asked.push_back(property(c, client, a.application_id, a.utf8));
    asked.push_back(property(c, client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
  }
  for (xcb_get_property_cookie_t cookie : asked) std::free(xcb_get_property_reply(c, cookie, nullptr));
  return clients.size();
}

double median_ms(int runs, const std::function<size_t()>& work, size_t& last_size) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    last_size = work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return kestrova::bench::median_of(times);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrova;
  const int per_round = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const linux_platform::LinuxPlatform machine = linux_platform::make_linux_platform();
  const ports::Platform platform = machine.platform();
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) {
    std::fprintf(stderr, "bench_environment: no X display\n");
    return 1;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const Atoms atoms(x);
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
  const std::function<size_t()> floor = [&] { return bare_stat_walk() + bare_x_queries(x, root, atoms); };

  struct Row {
    const char* name;
    std::function<size_t()> work;
  };
  const std::vector<Row> rows = {
      {"floor: bare /proc comm walk", [] { return bare_comm_walk(); }},
      {"floor: bare /proc stat + owner walk", [] { return bare_stat_walk(); }},
      {"floor: the X queries (windows, RandR)", [&] { return bare_x_queries(x, root, atoms); }},
      {"floor: stat walk + X queries", floor},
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

  std::printf(
      "wall ms a run: median of %d rounds of %d [lowest-highest round]; x floor: against the stat walk + X "
      "queries timed in the same round\n",
      ROUNDS, per_round);
  std::printf("%-40s %-24s %-20s %6s\n", "check", "median ms", "x floor", "items");
  for (const Row& row : rows) {
    size_t items = 0;
    size_t unused = 0;
    row.work();  // warm-up
    floor();
    std::vector<double> times, ratios;
    for (int r = 0; r < ROUNDS; ++r) {
      const double under = median_ms(per_round, floor, unused);
      const double ms = median_ms(per_round, row.work, items);
      times.push_back(ms);
      if (under > 0) ratios.push_back(ms / under);
    }
    const Spread time = kestrova::bench::spread_of(times);
    const Spread ratio = kestrova::bench::spread_of(ratios);
    std::printf("%-40s %-24s %-20s %6zu\n", row.name, shown(time, 3).c_str(), shown(ratio, 2).c_str(), items);
  }
  xcb_disconnect(x);
  return 0;
}
