#pragma once
// The user's applications among the Wayland compositor's clients: every
// program on a Wayland screen is one, whoever started it and whether or not
// it has a unit, so this finds what windows and units cannot (a program
// started from a terminal, any program under a compositor that makes no
// units, a layer-shell overlay). Each is judged by the client rule.

#include <cstdint>
#include <vector>

#include "desktop/snapshot.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {

// One candidate per client process the rule lists, named as the rule says,
// in ascending pid; none outside a Wayland session or when the clients
// cannot be read. Clients that run in an application unit one of UNIT_PIDS
// also runs in are left to that unit's entry.
std::vector<RunningApp> client_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                              const std::vector<int32_t>& unit_pids);

}  // namespace kestrova::running_apps
