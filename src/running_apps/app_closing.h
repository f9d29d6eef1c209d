#pragma once
// Closing the user's applications: politely, by force, with a grace period,
// in the background, or a requested set while waiting for them to go.

#include <chrono>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/snapshot.h"
#include "ports/platform.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {

// How long closing waits. The defaults are the product's; tests shorten them.
struct ClosingTimes {
  std::chrono::milliseconds grace{3000};  // before a refusing app is forced
  std::chrono::milliseconds poll{250};    // between listings while waiting
  std::chrono::milliseconds graceful_deadline{5000};
  std::chrono::milliseconds forced_deadline{2000};
};

// Asks the application to quit: its windows are asked to close, or, when it
// has none, it gets SIGTERM. Only the user's own processes, never this one.
// A PID whose process has ended while windows the desktop names it the owner
// of stay (ports::WorkspaceApp::owner_ended) has those ended by the desktop,
// in this and the calls below.
void terminate_app(const ports::Platform& platform, int32_t pid);

// Ends the application at once (SIGKILL), under the same rules.
void force_terminate_app(const ports::Platform& platform, int32_t pid);

// terminate_app, then after the grace period force_terminate_app if the
// process still exists; one snapshot, read again after the grace.
void close_app_with_grace(const ports::Platform& platform, int32_t pid, const ClosingTimes& times = {});

// close_app_with_grace on a detached thread of its own; returns at once.
// Whether PID may be closed is judged on SNAPSHOT, the caller's reading (the
// thread then takes its own): nothing is done for this process, for other
// users' processes, or when no thread can be started.
void close_app_in_background(const ports::Platform& platform, const desktop::Snapshot& snapshot, int32_t pid,
                             const ClosingTimes& times = {});

// Closes the listed, closable applications among PIDS and waits until they
// are gone or the deadline passes; returns the last listing. One snapshot,
// judged once and read again at each look.
std::vector<RunningApp> close_apps_and_wait(const ports::Platform& platform, const std::vector<int32_t>& pids,
                                            bool force, const ClosingTimes& times = {});

// The body of the close_apps command, after the command table has read the
// arguments and checked the calling page: closes the requested applications
// and answers the list taken at the end. Blocks; belongs on the pool for
// blocking work.
nlohmann::ordered_json close_apps_result(const std::vector<int32_t>& pids, bool force, const ports::Platform& platform,
                                         const ClosingTimes& times = {});

}  // namespace kestrova::running_apps
