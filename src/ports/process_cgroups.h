#pragma once
// Which control group a process belongs to in the service manager's
// hierarchy, from which the unit it was started in can be told.
// Implementations read the live system and may be called from several
// threads at once.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::apps {

class ProcessCgroups {
 public:
  virtual ~ProcessCgroups() = default;

  // The control-group path of PID ("/user.slice/.../app-gnome-x-42.scope");
  // nothing when the process is gone or its group cannot be read.
  virtual std::optional<std::string> cgroup_of(int32_t pid) const = 0;
};

}  // namespace kestrova::apps
