#pragma once
// A process's control group from /proc/PID/cgroup: the path of the cgroup v2
// line ("0::/..."), or, where there is none, of the cgroup v1 line of the
// service manager's own hierarchy ("N:name=systemd:/..."). The root is a
// parameter so tests can read a fixture folder.

#include <string>

#include "ports/process_cgroups.h"

namespace kestrova::linux_platform {

class ProcCgroups final : public apps::ProcessCgroups {
 public:
  explicit ProcCgroups(std::string proc_root = "/proc");

  std::optional<std::string> cgroup_of(int32_t pid) const override;

 private:
  std::string root_;
};

// The path ProcCgroups takes from the text of a /proc/PID/cgroup file.
std::optional<std::string> service_manager_cgroup(std::string_view cgroup_file);

}  // namespace kestrova::linux_platform
