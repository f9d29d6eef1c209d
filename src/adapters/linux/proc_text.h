#pragma once
// Readers of the text /proc hands over about a process: the stat line, the
// status file and the argument list. Pure text work on what another program
// can shape (its name, its arguments), so it is kept apart from the file
// reading and fuzzed on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::linux_platform {

// The start of /proc/PID/stat: "PID (NAME) STATE ...".
struct ProcStat {
  std::string name;              // the kernel's short name, raw bytes
  char state = '?';              // R, S, D, Z, T, t, X, I...
  std::uint64_t start_time = 0;  // clock ticks after boot (field 22); 0 when the line stops short
  std::int32_t parent = 0;       // the parent's pid (field 4); 0 when unreadable
};

// The name is everything between the first "(" and the last ")": the kernel
// writes it unescaped, so it may itself hold parentheses, blanks or line
// breaks. Nothing when the text is not in that form.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// A process in state Z (ended, not yet reaped by its parent) or X (dead) is
// no longer running.
bool has_ended(char state);

// The effective user id from the "Uid:" line of /proc/PID/status (real,
// effective, saved, filesystem).
std::optional<uint32_t> effective_uid_from_status(std::string_view status);

// What /proc/PID/status says of a process's tracer and of the size of its
// memory: whether a debugger (or any tracer) is attached, and the sizes
// that change whenever memory is mapped or unmapped.
struct ProcStatus {
  std::optional<uint32_t> effective_uid;
  int32_t tracer_pid = 0;  // 0: none
  // In kB: all the address space, the program's own code, the libraries'
  // (every other executable mapping without write permission).
  uint64_t vm_size = 0;
  uint64_t vm_exe = 0;
  uint64_t vm_lib = 0;

  bool operator==(const ProcStatus&) const = default;
};
// Nothing when the text has no "TracerPid:" line (then it is no status file).
std::optional<ProcStatus> parse_proc_status(std::string_view status);

// The arguments in /proc/PID/cmdline: separated by NUL bytes, the last one
// ended by a NUL (which a process that rewrote its arguments may leave out).
std::vector<std::string_view> split_cmdline(std::string_view cmdline);

enum class ScriptInterpreter { Python, Perl, Shell };

// The interpreter a program file is, by its name: python, python3,
// python3.11, perl, perl5.36.0 and the like; sh, bash, dash and the other
// shells that run script files.
std::optional<ScriptInterpreter> script_interpreter(std::string_view file_name);

// The script an interpreter was started on, from its arguments (ARGS[0] is
// the program itself): the first argument that is not an option, when it is
// an absolute path and every option before it leaves the script in charge of
// what runs. Nothing for inline code (-c, -e), a module (-m, -M), standard
// input, options that load other code or open a debugger, options we do not
// know, and relative paths (the process may have changed its folder since).
std::optional<std::string_view> interpreter_script(ScriptInterpreter interpreter,
                                                   const std::vector<std::string_view>& args);

// Reading the CPU feature flags out of /proc/cpuinfo, one line at a time.
// What LINE says about FLAG: nothing when LINE is not a "flags" line
// ("flags", blanks, ":", then the flags separated by blanks or tabs); else
// whether FLAG is one of those words.
std::optional<bool> cpuinfo_line_has_flag(std::string_view line, std::string_view flag);

}  // namespace kestrova::linux_platform
