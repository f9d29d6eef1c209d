#pragma once
// Facts about the machine the virtual-machine check reads.

#include <optional>
#include <string>

namespace kestrova::ports {

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;

  // The hardware model text (maker and product), raw bytes; empty when the
  // system does not say.
  virtual std::string machine_model() const = 0;

  // Whether the processor reports running under a hypervisor; nothing when
  // that cannot be read.
  virtual std::optional<bool> hypervisor_present() const = 0;
};

}  // namespace kestrova::ports
