#pragma once
// The user's applications as the desktop started them, each in a unit named
// after its application id. No window list is needed, so this also finds
// native Wayland clients, which no other client can see.

#include <cstdint>
#include <optional>
#include <vector>

#include "desktop/snapshot.h"
#include "running_apps/app_unit_name.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {

// One candidate per application unit that holds one of the user's processes
// (not this one, and not this application's own unit) and whose application
// the desktop shows: named as its desktop entry names it, with the entry's id
// as application id. Its pid is the first of PREFERRED_PIDS in the unit (so an
// application also listed by its window is listed once), else the unit's
// lowest pid. In the order the units were first met. Empty when SNAPSHOT has
// no units.
std::vector<RunningApp> unit_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                            const std::vector<int32_t>& preferred_pids);

// The application unit PID runs in; nothing when it runs in none (a terminal,
// the session) or in this application's own unit.
std::optional<CgroupUnit> application_unit_of(const desktop::Snapshot& snapshot, int32_t pid);

// The user's processes in UNIT now, this one left out.
std::vector<int32_t> processes_in_unit(const desktop::Snapshot& snapshot, const CgroupUnit& unit);

}  // namespace kestrova::running_apps
