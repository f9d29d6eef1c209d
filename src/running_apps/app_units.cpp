#include "running_apps/app_units.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "config/app_config.h"

namespace kestrova::running_apps {
namespace {

// The unit a path is judged by: its application where it has one, else the
// innermost unit (the session, a terminal tab), which only ever serves to
// tell this application's own unit.
std::optional<CgroupUnit> unit_of_path(std::string_view path) {
  if (std::optional<CgroupUnit> app = application_unit_of_cgroup(path)) return app;
  return unit_of_cgroup(path);
}

std::optional<CgroupUnit> unit_of_pid(const desktop::Snapshot& snapshot, int32_t pid) {
  const std::optional<std::string> path = snapshot.cgroup_of(pid);
  if (!path) return std::nullopt;
  return unit_of_path(*path);
}

// The unit this process runs in, which it never lists or closes.
std::optional<std::string> own_unit_path(const desktop::Snapshot& snapshot, int32_t own_pid) {
  std::optional<CgroupUnit> own = unit_of_pid(snapshot, own_pid);
  if (!own) return std::nullopt;
  return own->path;
}

bool is_own_app_id(const std::string& id) { return id == config::identity().identifier; }

struct UnitGroup {
  CgroupUnit unit;
  std::vector<int32_t> pids;
};

// The desktop's application for a unit: the first reading of its name that
// an entry answers to.
std::optional<ports::DesktopApp> desktop_app_of(const desktop::Snapshot& snapshot, const std::string& unit_name) {
  for (const AppUnitReading& reading : read_app_unit_name(unit_name)) {
    if (std::optional<ports::DesktopApp> app = snapshot.desktop_entry(reading.app_id)) return app;
  }
  return std::nullopt;
}

// The process that stands for a unit's application: the first preferred one
// in it, else its lowest, never protected software. Nothing when every
// process of the unit is protected.
std::optional<int32_t> representative(const desktop::Snapshot& snapshot, std::vector<int32_t> pids,
                                      const std::vector<int32_t>& preferred_pids) {
  for (int32_t preferred : preferred_pids) {
    if (std::find(pids.begin(), pids.end(), preferred) != pids.end() && !is_protected_process(snapshot, preferred)) {
      return preferred;
    }
  }
  // Lowest first: the program file is read only until an ordinary process
  // turns up, mostly the first one.
  std::sort(pids.begin(), pids.end());
  for (int32_t pid : pids) {
    if (!is_protected_process(snapshot, pid)) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::vector<UnitMember> application_unit_members(const desktop::Snapshot& snapshot) {
  std::vector<UnitMember> members;
  if (!snapshot.has_units()) return members;
  const int32_t own_pid = snapshot.own_pid();
  const std::optional<std::string> own_unit = own_unit_path(snapshot, own_pid);
  auto application_of = [&](std::string_view path) -> std::optional<CgroupUnit> {
    std::optional<CgroupUnit> unit = application_unit_of_cgroup(path);
    if (unit && own_unit && unit->path == *own_unit) return std::nullopt;
    return unit;
  };

  // Where the hierarchy can be read whole, only the groups of application
  // units (and those below them) are read, not every process's; the
  // processes are still taken in the table's order, so the units are met as
  // they would be one by one.
  const std::optional<std::vector<ports::CgroupMembers>> groups =
      snapshot.groups_where([&](std::string_view path) { return application_of(path).has_value(); });
  if (groups) {
    std::unordered_map<int32_t, const std::string*> path_of_pid;
    for (const ports::CgroupMembers& group : *groups) {
      for (int32_t pid : group.pids) path_of_pid.emplace(pid, &group.path);
    }
    if (path_of_pid.empty()) return members;
    for (int32_t pid : snapshot.process_ids()) {
      if (pid <= 0 || pid == own_pid) continue;
      const auto found = path_of_pid.find(pid);
      if (found == path_of_pid.end()) continue;
      if (std::optional<CgroupUnit> unit = application_of(*found->second)) {
        members.push_back(UnitMember{pid, std::move(*unit)});
      }
    }
    return members;
  }
  for (int32_t pid : snapshot.process_ids()) {
    if (pid <= 0 || pid == own_pid) continue;
    const std::optional<std::string> path = snapshot.cgroup_of(pid);
    if (!path) continue;
    if (std::optional<CgroupUnit> unit = application_of(*path)) members.push_back(UnitMember{pid, std::move(*unit)});
  }
  return members;
}

std::vector<RunningApp> unit_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                            const std::vector<int32_t>& preferred_pids) {
  if (!snapshot.has_units() || !snapshot.has_desktop_entries()) return {};

  // Units by path, in the order first met. The unit comes first: most
  // processes are in no application unit, and then their owner is not asked.
  std::vector<UnitGroup> groups;
  std::map<std::string, std::size_t> group_of_path;
  for (UnitMember& member : application_unit_members(snapshot)) {
    if (member.pid == own_pid) continue;
    auto found = group_of_path.find(member.unit.path);
    if (found == group_of_path.end()) {
      found = group_of_path.emplace(member.unit.path, groups.size()).first;
      groups.push_back(UnitGroup{std::move(member.unit), {}});
    }
    if (desktop::is_same_user(snapshot, member.pid)) groups[found->second].pids.push_back(member.pid);
  }

  std::vector<RunningApp> candidates;
  for (UnitGroup& group : groups) {
    if (group.pids.empty()) continue;
    const std::optional<ports::DesktopApp> app = desktop_app_of(snapshot, group.unit.name);
    if (!app || is_own_app_id(app->id)) continue;
    const std::optional<int32_t> pid = representative(snapshot, std::move(group.pids), preferred_pids);
    if (!pid) continue;  // protected software only: no application of the user's
    candidates.push_back(RunningApp{*pid, app->name, true, app->id});
  }
  return candidates;
}

std::optional<CgroupUnit> application_unit_of(const desktop::Snapshot& snapshot, int32_t pid) {
  if (!snapshot.has_units() || pid <= 0) return std::nullopt;
  const std::optional<std::string> path = snapshot.cgroup_of(pid);
  if (!path) return std::nullopt;
  std::optional<CgroupUnit> unit = application_unit_of_cgroup(*path);
  if (!unit) return std::nullopt;
  if (const std::optional<std::string> own = own_unit_path(snapshot, snapshot.own_pid()); own && *own == unit->path) {
    return std::nullopt;
  }
  return unit;
}

std::vector<int32_t> processes_in_unit(const desktop::Snapshot& snapshot, const CgroupUnit& unit) {
  std::vector<int32_t> pids;
  if (!snapshot.has_units()) return pids;
  const int32_t own_pid = snapshot.own_pid();
  for (int32_t pid : snapshot.process_ids()) {
    if (pid <= 0 || pid == own_pid) continue;
    std::optional<CgroupUnit> other = unit_of_pid(snapshot, pid);
    if (other && other->path == unit.path && desktop::is_same_user(snapshot, pid)) pids.push_back(pid);
  }
  return pids;
}

std::optional<std::string> application_unit_display_name(const desktop::Snapshot& snapshot,
                                                         const std::string& unit_name) {
  if (std::optional<ports::DesktopApp> app = desktop_app_of(snapshot, unit_name)) return app->name;
  const std::vector<AppUnitReading> readings = read_app_unit_name(unit_name);
  if (readings.empty()) return std::nullopt;
  return readings.front().app_id;
}

}  // namespace kestrova::running_apps
