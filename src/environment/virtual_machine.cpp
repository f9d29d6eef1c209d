/*
 * Looks for known hypervisor names in the hardware model and falls back to the processor's flag
 * when none is found. A name from the model is preferred because it tells which product it is.
 */
#include "environment/virtual_machine.h"

#include <array>

#include "base/text.h"

namespace kestrova::environment {
namespace {

struct VmSignature {
  std::string_view needle;  // lowercase, searched inside the lowercased model
  std::string_view name;    // shown to the website
};

// Searched from top to bottom, and the first hit wins: a model containing both "qemu" and "kvm" is
// reported as QEMU. An empty needle would match every model.
constexpr std::array kVmSignatures = {
    VmSignature{"vmware", "VMware"},
    VmSignature{"virtualbox", "VirtualBox"},
    VmSignature{"innotek", "VirtualBox"},
    VmSignature{"qemu", "QEMU"},
    VmSignature{"kvm", "KVM"},
    VmSignature{"xen", "Xen"},
    VmSignature{"parallels", "Parallels"},
    VmSignature{"bochs", "Bochs"},
    VmSignature{"bhyve", "bhyve"},
    VmSignature{"amazon ec2", "Amazon EC2"},
    VmSignature{"google compute engine", "Google Cloud"},
    VmSignature{"openstack", "OpenStack"},
};
// Adding or removing a row means changing this number too.
static_assert(kVmSignatures.size() == 12);

}  // namespace

std::optional<std::string> detect_virtual_machine(const SystemFacts& facts) {
  const std::string model = text::ascii_lower(text::to_valid_utf8(facts.machine_model()));
  for (const VmSignature& signature : kVmSignatures) {
    if (model.find(signature.needle) != std::string::npos) return std::string(signature.name);
  }
  // A flag that cannot be read counts as not set.
  if (facts.hypervisor_present().value_or(false)) return std::string(kGenericVirtualMachine);
  return std::nullopt;
}

}  // namespace kestrova::environment
