#pragma once
// The machine model from the firmware tables the kernel exposes
// (/sys/class/dmi/id/sys_vendor and product_name), the processor's
// `hypervisor` flag from /proc/cpuinfo, and the kernel's debugger and user
// namespace settings from /proc/sys. Both roots are parameters so tests can
// read fixture folders.

#include <string>

#include "ports/system_facts.h"

namespace kestrova::linux_platform {

class DmiSystemFacts final : public ports::SystemFacts {
 public:
  explicit DmiSystemFacts(std::string sys_root = "/sys", std::string proc_root = "/proc");

  // "<sys_vendor> <product_name>", each trimmed; either may be missing.
  std::string machine_model() const override;
  std::optional<bool> hypervisor_present() const override;
  // kernel/yama/ptrace_scope.
  std::optional<int> ptrace_scope() const override;
  // false when any of kernel/unprivileged_userns_clone (Debian's switch),
  // kernel/apparmor_restrict_unprivileged_userns (Ubuntu's) or
  // user/max_user_namespaces, where present, forbids them; true when
  // max_user_namespaces allows some and neither switch forbids them; nothing
  // when one of them cannot be read.
  std::optional<bool> user_namespaces_allowed() const override;

 private:
  std::string sys_root_;
  std::string proc_root_;
};

}  // namespace kestrova::linux_platform
