#pragma once
// Recognises a virtual machine from the hardware model, or failing that from
// the processor's hypervisor flag.

#include <optional>
#include <string>
#include <string_view>

#include "ports/system_facts.h"

namespace kestrova::environment {

// The name shown when only the hypervisor flag gives the machine away.
inline constexpr std::string_view kGenericVirtualMachine = "a virtual machine";

std::optional<std::string> detect_virtual_machine(const SystemFacts& facts);

}  // namespace kestrova::environment
