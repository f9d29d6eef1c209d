#pragma once
// The user's applications as the desktop started them, each in a unit named
// after its application id. No window list is needed, so this also finds
// native Wayland clients, which no other client can see.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/snapshot.h"
#include "running_apps/app_unit_name.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {

// Processes belong to the application unit outermost on their control-group
// path (application_unit_of_cgroup), sub-groups of any name included.

// One candidate per application unit that holds one of the user's processes
// other than protected software (not this process, and not this
// application's own unit) and whose application the desktop shows: named as
// its desktop entry names it, with the entry's id as application id. A unit
// is judged by all its processes: one ordinary process makes it an
// application, and its pid is always such a process - the first of
// PREFERRED_PIDS in the unit (so an application also listed by its window is
// listed once), else the unit's lowest - never a protected helper, which the
// list would drop and the application with it. In the order the units were
// first met. Empty when SNAPSHOT has no units.
std::vector<RunningApp> unit_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                            const std::vector<int32_t>& preferred_pids);

// The application unit PID runs in; nothing when it runs in none (a terminal,
// the session) or in this application's own unit.
std::optional<CgroupUnit> application_unit_of(const desktop::Snapshot& snapshot, int32_t pid);

// The user's processes in UNIT now, this one left out.
std::vector<int32_t> processes_in_unit(const desktop::Snapshot& snapshot, const CgroupUnit& unit);

// A process and the application unit it runs in.
struct UnitMember {
  int32_t pid = 0;
  CgroupUnit unit;

  bool operator==(const UnitMember&) const = default;
};

// Every process of any user in an application unit, in the table's order;
// without this process and this application's own unit. Reads the hierarchy
// whole where it can. Empty when SNAPSHOT has no units.
std::vector<UnitMember> application_unit_members(const desktop::Snapshot& snapshot);

// The name an application unit is reported under: its desktop entry's name,
// else the application id its name gives; nothing for no application unit.
std::optional<std::string> application_unit_display_name(const desktop::Snapshot& snapshot,
                                                         const std::string& unit_name);

}  // namespace kestrova::running_apps
