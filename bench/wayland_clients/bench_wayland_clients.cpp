// CPU time of the application's listing of the Wayland compositor's clients
// (client_app_candidates on a fresh snapshot: the compositor's connections
// and their holders, each client judged by the rule with its desktop entry,
// protection and unit), with CLIENTS client processes and about PROCESSES
// processes on the machine, against the floor of the least any such reading
// must do, written here without the project's code: list /proc reading each
// process's stat, and one sock_diag dump of the Unix sockets over a plain
// netlink socket. Both are measured in turns in the same run with the
// thread's CPU clock; every figure is a median over its samples with the
// range.
//
// The compositor is a child process listening on a socket in a private
// runtime folder; the clients are child processes connected to it; idle
// children make up the process count.
//
//   bench_wayland_clients [ITERATIONS] [CLIENTS] [PROCESSES]

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/proc_cgroups.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/sock_diag_compositor_clients.h"
#include "adapters/linux/x11_workspace.h"
#include "desktop/snapshot.h"
#include "fakes/quiet_stores.h"
#include "running_apps/client_apps.h"
#include "running_apps/running_apps.h"

namespace {

using namespace kestrova;

double thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Medians of FLOOR and BODY measured in turns, and of their ratio, so both
// see the same machine even when other work comes and goes.
struct Paired {
  double floor = 0;
  double body = 0;
  double ratio = 0;
  double ratio_min = 0;
  double ratio_max = 0;
};
Paired paired_us(int iterations, const std::function<void()>& floor, const std::function<void()>& body) {
  floor();
  body();
  std::vector<double> floors, bodies, ratios;
  for (int i = 0; i < iterations; ++i) {
    double start = thread_cpu_us();
    floor();
    const double f = thread_cpu_us() - start;
    start = thread_cpu_us();
    body();
    const double b = thread_cpu_us() - start;
    floors.push_back(f);
    bodies.push_back(b);
    ratios.push_back(b / f);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double m = median(ratios);
  return Paired{median(floors), median(bodies), m, ratios.front(), ratios.back()};
}

// One sock_diag dump of the listening and connected Unix sockets with their
// peers and files, over a plain netlink socket; the number of sockets.
std::size_t floor_socket_dump() {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return 0;
  struct {
    nlmsghdr header;
    unix_diag_req body;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.body.sdiag_family = AF_UNIX;
  request.body.udiag_states = (1U << TCP_LISTEN) | (1U << TCP_ESTABLISHED);
  request.body.udiag_show = UDIAG_SHOW_VFS | UDIAG_SHOW_PEER;
  std::size_t sockets = 0;
  if (::send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
    alignas(nlmsghdr) char buffer[32 * 1024];
    for (bool done = false; !done;) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      auto n = static_cast<unsigned int>(got);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, n); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
          done = true;
          break;
        }
        ++sockets;
      }
    }
  }
  ::close(fd);
  return sockets;
}

struct Spread {
  double median, min, max;
};
Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

// The least any pass must do: every id, every stat.
std::size_t floor_proc_walk() {
  std::size_t bytes = 0;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return 0;
  char path[300];
  char line[512];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, line, sizeof line);
    if (n > 0) bytes += static_cast<std::size_t>(n);
    ::close(fd);
  }
  ::closedir(dir);
  return bytes;
}

std::size_t process_count() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (!name.empty() && name[0] >= '1' && name[0] <= '9') ++count;
  }
  return count;
}

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

std::vector<pid_t> children;

pid_t spawn(const std::function<void()>& body) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    body();
    const char byte = 1;
    (void)::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  (void)::read(ready[0], &byte, 1);
  ::close(ready[0]);
  children.push_back(pid);
  return pid;
}

void connect_client(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const int client_count = argc > 2 ? std::max(0, std::atoi(argv[2])) : 20;
  const std::size_t wanted_processes = argc > 3 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[3]))) : 400;

  char folder[] = "/tmp/kestrova-bench-runtime-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  const std::string socket_path = std::string(folder) + "/wayland-bench";
  const pid_t compositor = spawn([&] {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = address_of(socket_path);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 128) != 0) {
      ::_exit(1);
    }
    std::thread([listener] {
      for (;;) (void)::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }).detach();
  });
  for (int i = 0; i < client_count; ++i) spawn([&] { connect_client(socket_path); });
  while (process_count() < wanted_processes) spawn([] {});
  // Clients that exist from the start and connect during the run, one at a
  // time, so the pass after an old process connected is sampled more than
  // once.
  constexpr int kLateSamples = 15;
  std::vector<int> late_go;
  for (int i = 0; i < kLateSamples; ++i) {
    int go[2];
    if (::pipe(go) != 0) return 1;
    spawn([&] {
      std::thread([read_end = go[0], &socket_path] {
        char byte = 0;
        (void)::read(read_end, &byte, 1);
        connect_client(socket_path);
      }).detach();
    });
    late_go.push_back(go[1]);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  linux_platform::ProcProcessTable table;
  const std::size_t processes = process_count();

  auto floor = [&] {
    floor_proc_walk();
    (void)floor_socket_dump();
  };

  // The listing of the compositor's clients as the application makes it:
  // a snapshot of the desktop read afresh, then the client rule over it.
  linux_platform::X11Workspace workspace;
  linux_platform::ProcProcessSignals signals;
  linux_platform::ProcCgroups cgroups;
  linux_platform::GioDesktopEntries entries;
  fakes::QuietStores stores;
  auto platform_with = [&](const ports::CompositorClients& reader) {
    ports::Platform platform = fakes::platform_of(table, workspace, signals, stores);
    platform.cgroups = &cgroups;
    platform.desktop_entries = &entries;
    platform.compositor_clients = &reader;
    return platform;
  };
  const int32_t own = ::getpid();
  std::size_t listed = 0;
  auto pass = [&](const ports::Platform& platform) {
    desktop::Snapshot snapshot(platform);
    listed = running_apps::client_app_candidates(snapshot, own, {}).size();
  };

  // A listing against a reader that has seen nothing (the first of a run).
  const Paired cold = paired_us(std::max(5, iterations / 10), floor, [&] {
    const linux_platform::SockDiagCompositorClients fresh(socket_path);
    pass(platform_with(fresh));
  });
  // Later passes: the reader and the program-file check keep what they saw.
  const linux_platform::SockDiagCompositorClients reader(socket_path);
  const ports::Platform platform = platform_with(reader);
  pass(platform);
  const Paired warm = paired_us(iterations, floor, [&] { pass(platform); });
  const std::size_t listed_before = listed;

  // One pass after each change, against the floor measured just before it.
  auto once_after = [&](const std::function<void()>& change, std::vector<double>& ratios) {
    change();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    double start = thread_cpu_us();
    floor();
    const double f = thread_cpu_us() - start;
    start = thread_cpu_us();
    pass(platform);
    ratios.push_back((thread_cpu_us() - start) / f);
  };
  // A process known to hold nothing connects: the older processes are read
  // again until its connection is found (once).
  std::vector<double> late_ratios, new_ratios;
  for (int go : late_go) {
    once_after(
        [go] {
          const char byte = 1;
          (void)::write(go, &byte, 1);
        },
        late_ratios);
  }
  const std::size_t listed_after = listed;
  // A new process connects: read once, as new.
  for (int i = 0; i < kLateSamples; ++i) {
    once_after([&] { spawn([&] { connect_client(socket_path); }); }, new_ratios);
  }

  // The whole listing as running_apps answers it (no X display here: the
  // window part is empty), and as a watch pass lists it on its snapshot.
  std::size_t running = 0;
  const Paired listing =
      paired_us(iterations, floor, [&] { running = running_apps::running_apps_result(platform).size(); });
  desktop::Snapshot snapshot(platform);
  const Paired watch_listing = paired_us(iterations, floor, [&] {
    snapshot.refresh();
    (void)running_apps::list_running_apps(snapshot);
  });

  const Spread late = spread(late_ratios);
  const Spread fresh = spread(new_ratios);
  std::printf("processes %zu, clients listed %zu (then %zu, %zu), compositor pid %d\n", processes, listed_before,
              listed_after, listed, compositor);
  std::printf("us CPU, medians of %d, each against the floor measured in turn with it; ratio median [min-max]\n",
              iterations);
  std::printf("  floor: /proc walk reading each stat + one plain sock_diag dump  %8.0f\n", warm.floor);
  std::printf("  client listing, nothing changed                  %8.0f  %5.2fx [%.2f-%.2f]\n", warm.body, warm.ratio,
              warm.ratio_min, warm.ratio_max);
  std::printf("  client listing after an old process connected    ratio %5.2fx [%.2f-%.2f] (%zu samples)\n",
              late.median, late.min, late.max, late_ratios.size());
  std::printf("  client listing after a new process connected     ratio %5.2fx [%.2f-%.2f] (%zu samples)\n",
              fresh.median, fresh.min, fresh.max, new_ratios.size());
  std::printf("  running_apps, the command (%zu listed)           %8.0f  %5.2fx [%.2f-%.2f]\n", running, listing.body,
              listing.ratio, listing.ratio_min, listing.ratio_max);
  std::printf("  a watch pass's listing on its snapshot           %8.0f  %5.2fx [%.2f-%.2f]\n", watch_listing.body,
              watch_listing.ratio, watch_listing.ratio_min, watch_listing.ratio_max);
  std::printf("  first listing of a fresh reader                  %8.0f  %5.2fx [%.2f-%.2f]\n", cold.body, cold.ratio,
              cold.ratio_min, cold.ratio_max);

  for (pid_t pid : children) ::kill(pid, SIGKILL);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
