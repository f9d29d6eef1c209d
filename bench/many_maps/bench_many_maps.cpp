// running_apps and the environment watch among X11 clients whose maps are
// slow to read (tens of thousands of mappings each): the wall time of
// running_apps, first and later calls, and of watch passes run back to back
// until a window started among them is reported, against the watch period.
//   bench_many_maps WINDOW_PROGRAM

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/linux_platform.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/proc_cgroups.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/x11_workspace.h"
#include "desktop/snapshot.h"
#include "fakes/quiet_platform.h"
#include "lockdown/lockdown_event.h"
#include "lockdown/lockdown_state.h"
#include "running_apps/running_apps.h"
#include "watch/environment_watch.h"

extern char** environ;

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_many_maps WINDOW_PROGRAM\n");
    return 2;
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
  linux_platform::ProcCgroups cgroups;
  linux_platform::GioDesktopEntries entries;
  fakes::QuietStores stores;  // asked nothing here
  const ports::Platform desktop{.processes = processes,
                                .workspace = workspace,
                                .signals = signals,
                                .cgroups = &cgroups,
                                .desktop_entries = &entries,
                                .system_facts = facts,
                                .displays = &displays,
                                .windows = &windows,
                                .secrets = stores.keyring,
                                .mixer = stores.mixer};

  std::vector<double> calls;
  std::size_t listed = 0;
  for (int i = 0; i < 6; ++i) {
    const auto start = Clock::now();
    listed = running_apps::list_running_apps(desktop::Snapshot(desktop)).size();
    calls.push_back(ms_since(start));
  }
  std::vector<double> later(calls.begin() + 1, calls.end());
  std::sort(later.begin(), later.end());
  std::printf("running_apps: first call %8.1f ms, later calls median %8.1f ms (max %.1f), %zu listed\n", calls[0],
              later[later.size() / 2], later.back(), listed);

  std::vector<std::string> events;
  watch::WatchContext platform{
      lockdown,
      desktop,
      [&](lockdown::LockdownEvent event) { events.push_back(event.kind + " " + event.detail.value_or("")); },
      [](int32_t) {},
      [] {},
      [](std::chrono::milliseconds) {},
      {},
  };
  watch::EnvironmentWatch watch(std::move(platform), 1);
  (void)watch.run_pass();  // what runs already is reported here, once
  events.clear();

  pid_t window = 0;
  char* const window_argv[] = {argv[1], const_cast<char*>("bench-many-maps-window"), nullptr};
  if (posix_spawn(&window, argv[1], nullptr, nullptr, window_argv, environ) != 0) {
    std::fprintf(stderr, "bench_many_maps: cannot start %s\n", argv[1]);
    return 1;
  }
  const auto started = Clock::now();
  std::vector<double> passes;
  bool reported = false;
  while (!reported && ms_since(started) < 30000) {
    const auto pass_start = Clock::now();
    (void)watch.run_pass();
    passes.push_back(ms_since(pass_start));
    reported =
        std::any_of(events.begin(), events.end(), [](const std::string& e) { return e.rfind("app-launched", 0) == 0; });
  }
  const double after = ms_since(started);
  ::kill(window, SIGTERM);
  ::waitpid(window, nullptr, 0);
  std::sort(passes.begin(), passes.end());
  const double period = static_cast<double>(watch::WATCH_INTERVAL.count());
  std::printf("watch: new window %s after %.1f ms, %zu passes (median %.1f ms, max %.1f ms); period %.0f ms\n",
              reported ? "reported" : "NOT reported", after, passes.size(), passes[passes.size() / 2], passes.back(),
              period);
  const double later_median = later[later.size() / 2];
  std::printf("targets: running_apps <= 100 ms: %s (first %s); a pass within one period: %s\n",
              later_median <= 100 ? "met" : "not met", calls[0] <= 100 ? "met" : "not met",
              reported && passes.back() <= period ? "met" : "not met");
  return 0;
}
