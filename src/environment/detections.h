#pragma once
// What the environment checks find on the machine: a virtual machine (from
// the hardware model, or failing that the processor's hypervisor flag), the
// remote-access tools running among every user's processes, and the number
// of displays the website is told.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/snapshot.h"
#include "ports/display_counter.h"
#include "ports/system_facts.h"

namespace kestrova::environment {

// The name shown when only the hypervisor flag gives the machine away.
inline constexpr std::string_view kGenericVirtualMachine = "a virtual machine";

std::optional<std::string> detect_virtual_machine(const ports::SystemFacts& facts);

// Distinct display names of the remote-access tools found, sorted byte by byte.
std::vector<std::string> detect_remote_access(const desktop::Snapshot& snapshot);

// Distinct names of the assistive tools running (screen readers, on-screen
// keyboards: ports::ProcessTable::assistive_tool), sorted byte by byte. They
// are protected, and they run code of the user's by design: the site is told
// they are there.
std::vector<std::string> detect_assistive_tools(const desktop::Snapshot& snapshot);

// The display count the website sees: 1 when COUNTER is absent or its query
// fails; otherwise the monitor count, raised to 1 when it is 0.
uint32_t count_displays(const ports::DisplayCounter* counter);
// The same count, but nothing when the query fails (a display that did not
// answer in time has not thereby lost its monitors).
std::optional<uint32_t> read_display_count(const ports::DisplayCounter* counter);

}  // namespace kestrova::environment
