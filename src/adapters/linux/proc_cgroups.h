#pragma once
// A process's control group from /proc/PID/cgroup: the path of the cgroup v2
// line ("0::/..."), or, where there is none, of the cgroup v1 line of the
// service manager's own hierarchy ("N:name=systemd:/..."). The root is a
// parameter so tests can read a fixture folder.
//
// The groups of that hierarchy can also be read from where it is mounted
// (found through PROC_ROOT/self/mountinfo): a walk of its folders, reading
// the processes of the wanted groups only.

#include <mutex>
#include <string>

#include "ports/process_cgroups.h"

namespace kestrova::linux_platform {

class ProcCgroups final : public ports::ProcessCgroups {
 public:
  explicit ProcCgroups(std::string proc_root = "/proc");

  std::optional<std::string> cgroup_of(int32_t pid) const override;
  std::optional<std::vector<ports::CgroupMembers>> groups_where(
      const std::function<bool(std::string_view path)>& wanted) const override;

 private:
  struct Mount {
    std::string folder;  // where the hierarchy is mounted
    std::string root;    // the group the mount shows, as paths name it
  };

  std::string root_;
  mutable std::once_flag mount_found_;
  mutable std::optional<Mount> mount_;
};

// Where the hierarchy a /proc/PID/cgroup text (OWN_CGROUP) takes paths from
// is mounted, from the text of /proc/self/mountinfo. Nothing when it is not.
struct CgroupMount {
  std::string folder;
  std::string root;

  bool operator==(const CgroupMount&) const = default;
};
std::optional<CgroupMount> find_cgroup_mount(std::string_view own_cgroup, std::string_view mountinfo);

// The path ProcCgroups takes from the text of a /proc/PID/cgroup file.
std::optional<std::string> service_manager_cgroup(std::string_view cgroup_file);

}  // namespace kestrova::linux_platform
