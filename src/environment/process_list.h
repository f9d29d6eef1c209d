#pragma once
// The list of running processes by name and id, and the same-user test that
// decides whose processes may be listed and closed.

#include <cstdint>
#include <string>
#include <vector>

#include "ports/process_table.h"

namespace kestrova::environment {

struct ProcessEntry {
  std::string name;  // valid UTF-8 (invalid bytes replaced with U+FFFD)
  int32_t pid = 0;

  bool operator==(const ProcessEntry&) const = default;
};

// Every process of every user with a readable name, in system order; ids of
// 0 or below are skipped. Every id is read, however many there are: a cap
// would hide the newest processes behind a crowd of idle ones.
std::vector<ProcessEntry> list_processes(const ProcessTable& table);

// True when PID exists and runs under the current user id.
bool is_same_user(const ProcessTable& table, int32_t pid);

// The process list without OWN_PID and without other users' processes.
std::vector<ProcessEntry> list_user_processes(const ProcessTable& table, int32_t own_pid);

}  // namespace kestrova::environment
