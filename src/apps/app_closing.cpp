#include "apps/app_closing.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "apps/app_units.h"
#include "apps/running_apps.h"
#include "environment/process_list.h"

namespace kestrova::apps {
namespace {

bool may_close(const AppsPlatform& platform, int32_t pid) {
  return pid > 0 && pid != platform.processes.current_pid() && environment::is_same_user(platform.processes, pid);
}

bool contains(const std::vector<int32_t>& pids, int32_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// An application the desktop started in a unit of its own is all the
// processes of that unit: each gets the signal, and no process outside it.
void signal_unit(const AppsPlatform& platform, const CgroupUnit& unit, bool force) {
  for (int32_t member : processes_in_unit(platform, unit)) {
    if (!may_close(platform, member)) continue;
    if (force) {
      platform.signals.kill(member);
    } else {
      platform.signals.terminate(member);
    }
  }
}

}  // namespace

void terminate_app(const AppsPlatform& platform, int32_t pid) {
  if (!may_close(platform, pid)) return;
  if (const std::optional<CgroupUnit> unit = application_unit_of(platform, pid)) {
    signal_unit(platform, *unit, false);
    return;
  }
  if (!platform.workspace.request_close_windows(pid)) platform.signals.terminate(pid);
}

void force_terminate_app(const AppsPlatform& platform, int32_t pid) {
  if (!may_close(platform, pid)) return;
  if (const std::optional<CgroupUnit> unit = application_unit_of(platform, pid)) {
    signal_unit(platform, *unit, true);
    return;
  }
  platform.signals.kill(pid);
}

void close_app_with_grace(const AppsPlatform& platform, int32_t pid, const ClosingTimes& times) {
  // The unit is read before its processes go: once PID has ended, what is
  // left of the unit is still ended after the grace.
  const std::optional<CgroupUnit> unit = may_close(platform, pid) ? application_unit_of(platform, pid) : std::nullopt;
  terminate_app(platform, pid);
  std::this_thread::sleep_for(times.grace);
  if (unit) {
    signal_unit(platform, *unit, true);
  } else if (platform.signals.is_alive(pid)) {
    force_terminate_app(platform, pid);
  }
}

void close_app_in_background(const AppsPlatform& platform, int32_t pid, const ClosingTimes& times) {
  if (!may_close(platform, pid)) return;
  try {
    std::thread([platform, pid, times] { close_app_with_grace(platform, pid, times); }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: the caller keeps running and the next
    // pass will see the application again.
  }
}

std::vector<RunningApp> close_apps_and_wait(const AppsPlatform& platform, const std::vector<int32_t>& pids,
                                            bool force, const ClosingTimes& times) {
  std::vector<int32_t> targets;
  for (const RunningApp& app : list_running_apps(platform)) {
    if (app.closable && contains(pids, app.pid)) targets.push_back(app.pid);
  }
  for (int32_t pid : targets) {
    if (force) {
      force_terminate_app(platform, pid);
    } else {
      terminate_app(platform, pid);
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + (force ? times.forced_deadline : times.graceful_deadline);
  for (;;) {
    std::this_thread::sleep_for(times.poll);
    std::vector<RunningApp> listed = list_running_apps(platform);
    const bool any_left = std::any_of(listed.begin(), listed.end(),
                                      [&](const RunningApp& app) { return contains(targets, app.pid); });
    if (!any_left || std::chrono::steady_clock::now() >= deadline) return listed;
  }
}

}  // namespace kestrova::apps
