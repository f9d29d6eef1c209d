#include "running_apps/app_closing.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "running_apps/app_units.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {
namespace {

bool may_close(const desktop::Snapshot& snapshot, int32_t pid) {
  return pid > 0 && pid != snapshot.own_pid() && desktop::is_same_user(snapshot, pid);
}

// PID names no process in SNAPSHOT, yet windows on the desktop may still name
// it their owner: a program that forked and let its first process exit. No
// signal reaches what holds them; the desktop ends them. True when it did.
bool close_windows_of_ended_owner(const ports::Platform& platform, const desktop::Snapshot& snapshot, int32_t pid) {
  if (pid <= 0 || pid == snapshot.own_pid() || snapshot.stat(pid)) return false;
  return platform.workspace.request_close_windows(pid);
}

bool contains(const std::vector<int32_t>& pids, int32_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// An application the desktop started in a unit of its own is all the
// processes of that unit: each gets the signal, and no process outside it.
// Protected software that happens to run in the unit is left alone, as it is
// everywhere else.
void signal_unit(const ports::Platform& platform, const desktop::Snapshot& snapshot, const CgroupUnit& unit,
                 bool force) {
  for (int32_t member : processes_in_unit(snapshot, unit)) {
    if (!may_close(snapshot, member) || is_protected_process(snapshot, member)) continue;
    if (force) {
      platform.signals.kill(member);
    } else {
      platform.signals.terminate(member);
    }
  }
}

// terminate_app and force_terminate_app, judged on SNAPSHOT.
void end_app(const ports::Platform& platform, const desktop::Snapshot& snapshot, int32_t pid, bool force) {
  if (close_windows_of_ended_owner(platform, snapshot, pid)) return;
  if (!may_close(snapshot, pid)) return;
  if (const std::optional<CgroupUnit> unit = application_unit_of(snapshot, pid)) {
    signal_unit(platform, snapshot, *unit, force);
    return;
  }
  if (force) {
    platform.signals.kill(pid);
  } else if (!platform.workspace.request_close_windows(pid)) {
    platform.signals.terminate(pid);
  }
}

}  // namespace

void terminate_app(const ports::Platform& platform, int32_t pid) {
  end_app(platform, desktop::Snapshot(platform), pid, false);
}

void force_terminate_app(const ports::Platform& platform, int32_t pid) {
  end_app(platform, desktop::Snapshot(platform), pid, true);
}

void close_app_with_grace(const ports::Platform& platform, int32_t pid, const ClosingTimes& times) {
  desktop::Snapshot snapshot(platform);
  // The unit is read before its processes go: once PID has ended, what is
  // left of the unit is still ended after the grace.
  std::optional<CgroupUnit> unit;
  if (may_close(snapshot, pid)) unit = application_unit_of(snapshot, pid);
  end_app(platform, snapshot, pid, false);
  std::this_thread::sleep_for(times.grace);
  snapshot.refresh();
  if (unit) {
    signal_unit(platform, snapshot, *unit, true);
  } else if (platform.signals.is_alive(pid)) {
    end_app(platform, snapshot, pid, true);
  }
}

void close_app_in_background(const ports::Platform& platform, const desktop::Snapshot& snapshot, int32_t pid,
                             const ClosingTimes& times) {
  // A pid with no process may still name windows (close_windows_of_ended_owner).
  const bool ended = pid > 0 && pid != snapshot.own_pid() && !snapshot.stat(pid);
  if (!ended && !may_close(snapshot, pid)) return;
  try {
    std::thread([platform, pid, times] { close_app_with_grace(platform, pid, times); }).detach();
  } catch (const std::system_error&) {
    // No thread could be started: the caller keeps running and the next
    // pass will see the application again.
  }
}

std::vector<RunningApp> close_apps_and_wait(const ports::Platform& platform, const std::vector<int32_t>& pids,
                                            bool force, const ClosingTimes& times) {
  desktop::Snapshot snapshot(platform);
  std::vector<int32_t> targets;
  for (const RunningApp& app : list_running_apps(snapshot)) {
    if (app.closable && contains(pids, app.pid)) targets.push_back(app.pid);
  }
  for (int32_t pid : targets) end_app(platform, snapshot, pid, force);
  const auto deadline = std::chrono::steady_clock::now() + (force ? times.forced_deadline : times.graceful_deadline);
  for (;;) {
    std::this_thread::sleep_for(times.poll);
    snapshot.refresh();
    std::vector<RunningApp> listed = list_running_apps(snapshot);
    const bool any_left =
        std::any_of(listed.begin(), listed.end(), [&](const RunningApp& app) { return contains(targets, app.pid); });
    if (!any_left || std::chrono::steady_clock::now() >= deadline) return listed;
  }
}

nlohmann::ordered_json close_apps_result(const std::vector<int32_t>& pids, bool force, const ports::Platform& platform,
                                         const ClosingTimes& times) {
  return to_json(close_apps_and_wait(platform, pids, force, times));
}

}  // namespace kestrova::running_apps
