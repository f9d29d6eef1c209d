// CPU time of reading the Wayland compositor's clients and judging them, with
// CLIENTS client processes and about PROCESSES processes on the machine,
// against the floor of the least any such reading must do: list /proc
// reading each process's stat, and one sock_diag dump of the Unix sockets.
// Both are measured in the same run with the thread's CPU clock.
//
// The compositor is a child process listening on a socket in a private
// runtime folder; the clients are child processes connected to it; idle
// children make up the process count.
//
//   bench_wayland_clients [ITERATIONS] [CLIENTS] [PROCESSES]

#include <dirent.h>
#include <fcntl.h>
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
#include "fakes/quiet_platform.h"
#include "running_apps/client_rule.h"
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
  return Paired{median(floors), median(bodies), median(ratios)};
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
  // A client that exists from the start and connects during the run.
  int go[2];
  if (::pipe(go) != 0) return 1;
  const pid_t late = spawn([&] {
    std::thread([&] {
      char byte = 0;
      (void)::read(go[0], &byte, 1);
      connect_client(socket_path);
    }).detach();
  });
  (void)late;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  linux_platform::ProcProcessTable table;
  const std::size_t processes = process_count();

  auto floor = [&] {
    floor_proc_walk();
    (void)linux_platform::read_compositor_socket_ends(socket_path);
  };

  // One pass: every process with its start time, the connections and their
  // holders, then each client judged by the rule (owner, program file).
  std::size_t listed = 0;
  auto pass = [&](const linux_platform::SockDiagCompositorClients& reader) {
    const std::vector<ports::ProcessIdentity> identities = linux_platform::read_process_identities();
    const Result<ports::CompositorConnections> connections = reader.connections(identities);
    if (!connections) return;
    listed = 0;
    for (int32_t pid : connections->clients) {
      if (table.process_uid(pid) != table.current_uid()) continue;
      running_apps::ProcessFacts facts;
      facts.pid = pid;
      const std::optional<ports::ProcessStat> stat = table.process_stat(pid);
      facts.process_name = stat ? stat->name : "";
      facts.trusted_program = table.system_program_name(pid);
      facts.compositor = pid == connections->compositor;
      if (running_apps::listed_name(facts)) ++listed;
    }
  };

  // A listing against a reader that has seen nothing (the first of a run).
  const Paired cold = paired_us(std::max(5, iterations / 10), floor, [&] {
    const linux_platform::SockDiagCompositorClients fresh(socket_path);
    pass(fresh);
  });
  // Later passes: the reader and the program-file check keep what they saw.
  const linux_platform::SockDiagCompositorClients reader(socket_path);
  pass(reader);
  const Paired warm = paired_us(iterations, floor, [&] { pass(reader); });
  const std::size_t listed_before = listed;

  // A process known to hold nothing connects: the older processes are read
  // again until its connection is found (once).
  const char byte = 1;
  (void)::write(go[1], &byte, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  double start = thread_cpu_us();
  floor();
  const double floor_late = thread_cpu_us() - start;
  start = thread_cpu_us();
  pass(reader);
  const double late_pass = thread_cpu_us() - start;
  const std::size_t listed_after = listed;
  // A new process connects: read once, as new.
  spawn([&] { connect_client(socket_path); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  start = thread_cpu_us();
  floor();
  const double floor_new = thread_cpu_us() - start;
  start = thread_cpu_us();
  pass(reader);
  const double new_pass = thread_cpu_us() - start;

  // The whole listing as running_apps answers it (no X display here: the
  // window part is empty), and as a watch pass lists it on its snapshot.
  linux_platform::X11Workspace workspace;
  linux_platform::ProcProcessSignals signals;
  linux_platform::ProcCgroups cgroups;
  linux_platform::GioDesktopEntries entries;
  fakes::QuietStores stores;
  const ports::Platform platform{.processes = table,
                                 .workspace = workspace,
                                 .signals = signals,
                                 .cgroups = &cgroups,
                                 .desktop_entries = &entries,
                                 .compositor_clients = &reader,
                                 .system_facts = stores.facts,
                                 .secrets = stores.keyring,
                                 .mixer = stores.mixer};
  std::size_t running = 0;
  const Paired listing =
      paired_us(iterations, floor, [&] { running = running_apps::running_apps_result(platform).size(); });
  desktop::Snapshot snapshot(platform);
  const Paired watch_listing = paired_us(iterations, floor, [&] {
    snapshot.refresh();
    (void)running_apps::list_running_apps(snapshot);
  });

  std::printf("processes %zu, clients listed %zu (then %zu, %zu), compositor pid %d\n", processes, listed_before,
              listed_after, listed, compositor);
  std::printf("us CPU, medians of %d, each against the floor measured in turn with it\n", iterations);
  std::printf("  floor: /proc walk reading each stat + one sock_diag dump   %8.0f\n", warm.floor);
  std::printf("  pass, nothing changed (listing and watch)                 %8.0f  %5.2fx\n", warm.body, warm.ratio);
  std::printf("  pass after an old process connected (once)                %8.0f  %5.2fx\n", late_pass,
              late_pass / floor_late);
  std::printf("  pass after a new process connected (once)                 %8.0f  %5.2fx\n", new_pass,
              new_pass / floor_new);
  std::printf("  running_apps, the command (%zu listed)                  %8.0f  %5.2fx\n", running, listing.body,
              listing.ratio);
  std::printf("  a watch pass's listing on its snapshot                    %8.0f  %5.2fx\n", watch_listing.body,
              watch_listing.ratio);
  std::printf("  first pass of a fresh reader (every descriptor read)      %8.0f  %5.2fx\n", cold.body, cold.ratio);

  for (pid_t pid : children) ::kill(pid, SIGKILL);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(folder);
  return 0;
}
