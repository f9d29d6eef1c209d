#pragma once
// The machine model from the firmware tables the kernel exposes
// (/sys/class/dmi/id/sys_vendor and product_name) and the processor's
// `hypervisor` flag from /proc/cpuinfo. Both roots are parameters so tests can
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

 private:
  std::string sys_root_;
  std::string proc_root_;
};

}  // namespace kestrova::linux_platform
