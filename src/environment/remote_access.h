#pragma once
// Which remote-access tools are running, among the processes of all users.

#include <string>
#include <vector>

#include "ports/process_table.h"

namespace kestrova::environment {

// Distinct display names of the tools found, sorted byte by byte.
std::vector<std::string> detect_remote_access(const ProcessTable& table);

}  // namespace kestrova::environment
