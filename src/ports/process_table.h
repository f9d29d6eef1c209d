#pragma once
// The machine's processes, as a desktop::Snapshot reads them.
// Implementations answer from the live system (/proc on Linux) and may be
// called from several threads at once.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::ports {

// A process as the system lists it.
struct ProcessStat {
  std::string name;
  char state = '?';         // R running, S sleeping, D in the kernel, T stopped, I idle...
  uint64_t start_time = 0;  // clock ticks after boot; 0 when unknown
  int32_t parent = 0;       // the kernel's parent pid; 0 when unknown

  bool operator==(const ProcessStat&) const = default;
};

// An assistive tool a process runs (a screen reader, an on-screen keyboard),
// as the administrator installed it.
struct AssistiveTool {
  std::string name;  // the name users know it by: "Orca", "Onboard"
  // Run by an interpreter of the user's (Orca and Onboard are Python
  // programs): its interpreter, code and environment are the system's, but
  // nothing the system reports ties the process to the tool's file beyond
  // its own arguments, which it can rewrite. Such a process is left alone
  // like the tool, yet what it lays over the test window is told.
  bool interpreted = false;

  bool operator==(const AssistiveTool&) const = default;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // Process ids in the order the system lists them.
  virtual std::vector<int32_t> process_ids() const = 0;

  // What the system says of PID in one reading: its short name (raw bytes;
  // the process chooses it), its state and its start time. Nothing when the
  // process is gone, has exited (even if not yet reaped by its parent), or
  // its name cannot be read or is empty.
  virtual std::optional<ProcessStat> process_stat(int32_t pid) const = 0;

  // The file name of the program PID runs, when the system vouches for that
  // file: only the administrator can have installed or changed it (on Linux:
  // the executable the kernel started, or the script an interpreter was
  // started on, owned by root in a system folder nobody else may write).
  // Nothing for any other program, or when it cannot be told. The only name
  // protected software is recognised by.
  virtual std::optional<std::string> system_program_name(int32_t pid) const = 0;

  // The file name of the executable PID runs when the system vouches for
  // that file alone (root's, in a system folder), whatever else has been
  // loaded into the process; for telling this application's own helpers by
  // their parent and file. The default asks system_program_name.
  virtual std::optional<std::string> program_file_name(int32_t pid) const { return system_program_name(pid); }

  // The assistive tool PID runs, when the file it runs is one the
  // administrator installed as such (on Linux: named by a root-owned desktop
  // entry in the Accessibility category, or a protected tool at its
  // package's path), and, for an interpreter, the process passes every check
  // of system_program_name but the tie to its script and the one on code in
  // memory no file holds, which Python's bindings make (the interpreter's
  // file, its environment, every file it maps executable, never traced), and
  // its arguments name the tool's file.
  // Nothing for any other process. The default knows none.
  virtual std::optional<AssistiveTool> assistive_tool(int32_t /*pid*/) const { return std::nullopt; }

  // The effective user id PID runs under; nothing when it cannot be read.
  virtual std::optional<uint32_t> process_uid(int32_t pid) const = 0;

  // The name of the account UID, as the system's user database gives it
  // ("root", "nobody"); nothing when it knows none. Only asked of the few
  // processes reported as another account's, so a slow directory service is
  // met rarely. The default knows no names.
  virtual std::optional<std::string> account_name(uint32_t /*uid*/) const { return std::nullopt; }

  virtual uint32_t current_uid() const = 0;
  virtual int32_t current_pid() const = 0;
};

}  // namespace kestrova::ports
