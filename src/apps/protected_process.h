#pragma once
// Protected software - the system's own programs and assistive technology,
// never listed, closed or reported - told apart by facts a program cannot
// choose. A window class, a desktop-entry name or a process name is the
// program's own pick; only the program file the system vouches for
// (ProcessTable::system_program_name) is matched against the catalogue's
// protected names.

#include <cstdint>

#include "ports/process_table.h"

namespace kestrova::apps {

// True when PID runs a program file the system vouches for whose name is a
// protected name of the catalogue.
bool is_protected_process(const environment::ProcessTable& processes, int32_t pid);

}  // namespace kestrova::apps
