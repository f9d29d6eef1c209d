#include "environment/virtual_machine.h"

#include <array>

#include "base/utf8_text.h"

namespace kestrova::environment {
namespace {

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
static_assert(kVmSignatures.size() == 12);

}  // namespace

const std::span<const VmSignature> VM_SIGNATURES{kVmSignatures};

std::optional<std::string> detect_virtual_machine(const SystemFacts& facts) {
  std::string model = utf8_with_replacement(facts.machine_model());
  for (char& c : model) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const VmSignature& signature : kVmSignatures) {
    if (model.find(signature.needle) != std::string::npos) return std::string(signature.name);
  }
  if (facts.hypervisor_present().value_or(false)) return std::string(kGenericVirtualMachine);
  return std::nullopt;
}

}  // namespace kestrova::environment
