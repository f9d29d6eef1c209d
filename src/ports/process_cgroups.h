#pragma once
// Which control group a process belongs to in the service manager's
// hierarchy, from which the unit it was started in can be told.
// Implementations read the live system and may be called from several
// threads at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::ports {

// A control group and the processes directly in it.
struct CgroupMembers {
  std::string path;  // as cgroup_of gives it
  std::vector<int32_t> pids;

  bool operator==(const CgroupMembers&) const = default;
};

class ProcessCgroups {
 public:
  virtual ~ProcessCgroups() = default;

  // The control-group path of PID ("/user.slice/.../app-gnome-x-42.scope");
  // nothing when the process is gone or its group cannot be read.
  virtual std::optional<std::string> cgroup_of(int32_t pid) const = 0;

  // The processes of every group of the hierarchy whose path WANTED accepts,
  // read from the hierarchy itself: where few groups are wanted, far fewer
  // reads than asking cgroup_of of each process. Groups without processes
  // may be left out. Nothing when the hierarchy cannot be read that way;
  // callers then ask cgroup_of.
  virtual std::optional<std::vector<CgroupMembers>> groups_where(
      const std::function<bool(std::string_view path)>& /*wanted*/) const {
    return std::nullopt;
  }
};

}  // namespace kestrova::ports
