#include "running_apps/app_units.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "config/app_config.h"

namespace kestrova::running_apps {
namespace {

std::optional<CgroupUnit> unit_of_pid(const desktop::Snapshot& snapshot, int32_t pid) {
  const std::optional<std::string> path = snapshot.cgroup_of(pid);
  if (!path) return std::nullopt;
  return unit_of_cgroup(*path);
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

}  // namespace

std::vector<RunningApp> unit_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                            const std::vector<int32_t>& preferred_pids) {
  if (!snapshot.has_units() || !snapshot.has_desktop_entries()) return {};
  const std::optional<std::string> own_unit = own_unit_path(snapshot, own_pid);

  // Units by path, in the order first met. The unit comes first: most
  // processes are in no application unit, and then their owner is not asked.
  std::vector<UnitGroup> groups;
  std::map<std::string, std::size_t> group_of_path;
  auto add = [&](int32_t pid, CgroupUnit unit) {
    if (own_unit && unit.path == *own_unit) return;
    auto found = group_of_path.find(unit.path);
    if (found == group_of_path.end()) {
      if (read_app_unit_name(unit.name).empty()) return;
      found = group_of_path.emplace(unit.path, groups.size()).first;
      groups.push_back(UnitGroup{std::move(unit), {}});
    }
    if (desktop::is_same_user(snapshot, pid)) groups[found->second].pids.push_back(pid);
  };

  // Where the hierarchy can be read whole, only the application units' own
  // groups are read, not every process's; the processes are still taken in
  // the table's order, so the units are met as they would be one by one.
  const std::optional<std::vector<ports::CgroupMembers>> members = snapshot.groups_where([&](std::string_view path) {
    const std::optional<CgroupUnit> unit = unit_of_cgroup(path);
    return unit && !(own_unit && unit->path == *own_unit) && !read_app_unit_name(unit->name).empty();
  });
  if (members) {
    std::unordered_map<int32_t, const std::string*> path_of_pid;
    for (const ports::CgroupMembers& group : *members) {
      for (int32_t pid : group.pids) path_of_pid.emplace(pid, &group.path);
    }
    if (!path_of_pid.empty()) {
      for (int32_t pid : snapshot.process_ids()) {
        if (pid <= 0 || pid == own_pid) continue;
        const auto found = path_of_pid.find(pid);
        if (found == path_of_pid.end()) continue;
        if (std::optional<CgroupUnit> unit = unit_of_cgroup(*found->second)) add(pid, std::move(*unit));
      }
    }
  } else {
    for (int32_t pid : snapshot.process_ids()) {
      if (pid <= 0 || pid == own_pid) continue;
      if (std::optional<CgroupUnit> unit = unit_of_pid(snapshot, pid)) add(pid, std::move(*unit));
    }
  }

  std::vector<RunningApp> candidates;
  for (const UnitGroup& group : groups) {
    if (group.pids.empty()) continue;
    const std::optional<ports::DesktopApp> app = desktop_app_of(snapshot, group.unit.name);
    if (!app || is_own_app_id(app->id)) continue;
    int32_t pid = *std::min_element(group.pids.begin(), group.pids.end());
    for (int32_t preferred : preferred_pids) {
      if (std::find(group.pids.begin(), group.pids.end(), preferred) != group.pids.end()) {
        pid = preferred;
        break;
      }
    }
    candidates.push_back(RunningApp{pid, app->name, true, app->id});
  }
  return candidates;
}

std::optional<CgroupUnit> application_unit_of(const desktop::Snapshot& snapshot, int32_t pid) {
  if (!snapshot.has_units() || pid <= 0) return std::nullopt;
  std::optional<CgroupUnit> unit = unit_of_pid(snapshot, pid);
  if (!unit || read_app_unit_name(unit->name).empty()) return std::nullopt;
  const int32_t own_pid = snapshot.own_pid();
  if (const std::optional<std::string> own = own_unit_path(snapshot, own_pid); own && *own == unit->path) {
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

}  // namespace kestrova::running_apps
