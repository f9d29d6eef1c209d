#pragma once
// The user's applications among the clients of the compositor (Wayland) and
// of the display server (X11, and Xwayland under Wayland): every program on
// the screen is one, whoever started it and whether or not it has a unit or
// a window, so this finds what windows and units cannot (a program started
// from a terminal, any program under a compositor that makes no units, a
// layer-shell overlay, an X11 program without a window or without a window
// manager to list it, a dialog). Each is judged by the client rule.

#include <cstdint>
#include <vector>

#include "desktop/snapshot.h"
#include "running_apps/client_rule.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {

// One candidate per client process the rule lists, named as the rule says,
// in ascending pid; none when no clients can be read. Clients that run in an
// application unit one of UNIT_PIDS also runs in are left to that unit's
// entry.
std::vector<RunningApp> client_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                              const std::vector<int32_t>& unit_pids);

// What the client rule judges PID by.
ProcessFacts client_facts(const desktop::Snapshot& snapshot, int32_t pid);

// Whether PID is the desktop's or this application's by the client rule
// (is_desktop_process): what may lay a window over the test.
bool is_desktop_client(const desktop::Snapshot& snapshot, int32_t pid);

}  // namespace kestrova::running_apps
