#include "adapters/linux/proc_text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

bool digits_and_dots(std::string_view text) {
  for (char c : text) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

// Python's switches (as in "python3 -Es /usr/bin/tool") that change nothing
// about which code runs: bytes warnings, no .pyc writing, parser debugging,
// ignore PYTHON* variables, isolated mode, optimise, safe path, quiet, hash
// seed, no user site folder, no site module, unbuffered, verbose, skip the
// first line. Everything else is refused: -c and -m run other code, -i opens
// a prompt once the script ends, -W and -X can import modules or redirect
// the bytecode cache, and the rest print and exit.
constexpr std::string_view kPythonFlags = "bBdEIOPqRsSuvx";

// Perl's switches that leave the script in charge: auto-split, the input
// loops, switch parsing for the script's own arguments, taint checks,
// unsafe operations, warnings, line endings and the record separator (with
// their optional digits). Refused: -e/-E (inline code), -d (debugger), -m/-M
// and -I (other modules), -x (script inside other text), -S (path search),
// -i (editing files in place), and the rest.
constexpr std::string_view kPerlFlags = "anpstTUwWX";

bool python_option_ok(std::string_view option) {
  for (char c : option.substr(1)) {
    if (kPythonFlags.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool perl_option_ok(std::string_view option) {
  for (std::size_t i = 1; i < option.size(); ++i) {
    const char c = option[i];
    if (c == 'l' || c == '0') {
      // The digits that follow belong to this switch.
      while (i + 1 < option.size() && option[i + 1] >= '0' && option[i + 1] <= '9') ++i;
      continue;
    }
    if (kPerlFlags.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A POSIX shell's switches (as in "#!/bin/sh -e", which the kernel turns
// into "/bin/sh -e /usr/bin/tool") that leave the script in charge: export
// all, notify, exit on error, no globbing, hash commands, monitor, no
// execution, privileged, restricted, one command, unset variables are
// errors, verbose, trace, brace expansion, no clobbering, inherited ERR and
// DEBUG traps, history, physical folders. Refused: -c (inline code), -s and
// -i (standard input, a prompt), -l (login: the user's profile runs first),
// -o and -O (they take a name; refused rather than parsed), -D and the rest.
constexpr std::string_view kShellFlags = "abefhmnprtuvxBCEHPT";

// Long options of bash that change nothing about which code runs.
constexpr std::array kShellLongOptions = {"--norc"sv, "--noprofile"sv, "--posix"sv, "--noediting"sv, "--restricted"sv};

bool shell_option_ok(std::string_view option) {
  if (option.starts_with("--"sv)) {
    return std::find(kShellLongOptions.begin(), kShellLongOptions.end(), option) != kShellLongOptions.end();
  }
  for (char c : option.substr(1)) {
    if (kShellFlags.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool option_ok(ScriptInterpreter interpreter, std::string_view option) {
  switch (interpreter) {
    case ScriptInterpreter::Python: return !option.starts_with("--"sv) && python_option_ok(option);
    case ScriptInterpreter::Perl: return !option.starts_with("--"sv) && perl_option_ok(option);
    case ScriptInterpreter::Shell: return shell_option_ok(option);
  }
  return false;
}

// The shells that run a script file, by the name of their program file.
constexpr std::array kShells = {"sh"sv, "bash"sv, "dash"sv, "zsh"sv, "ksh"sv, "mksh"sv};

// A blank between the words of a cpuinfo line.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  // ") S ..." : a blank, the state letter, then a blank or the end.
  if (close + 2 >= text.size() || text[close + 1] != ' ') return std::nullopt;
  const char state = text[close + 2];
  if (state < 'A' || state > 'z' || (state > 'Z' && state < 'a')) return std::nullopt;
  if (close + 3 < text.size() && text[close + 3] != ' ' && text[close + 3] != '\n') return std::nullopt;
  ProcStat stat{std::string(text.substr(open + 1, close - open - 1)), state, 0};
  // The start time is field 22; the state was field 3, the parent is 4.
  std::string_view rest = close + 3 < text.size() ? text.substr(close + 4) : std::string_view();
  const std::string_view parent = rest.substr(0, rest.find(' '));
  std::int32_t parent_pid = 0;
  const auto [parent_end, parent_ec] = std::from_chars(parent.data(), parent.data() + parent.size(), parent_pid);
  if (!parent.empty() && parent_ec == std::errc() && parent_end == parent.data() + parent.size())
    stat.parent = parent_pid;
  for (int field = 4; field < 22 && !rest.empty(); ++field) {
    const std::size_t blank = rest.find(' ');
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  const std::string_view start = rest.substr(0, rest.find_first_of(" \n"));
  std::uint64_t ticks = 0;
  const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), ticks);
  if (!start.empty() && ec == std::errc() && end == start.data() + start.size()) stat.start_time = ticks;
  return stat;
}

bool has_ended(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

std::optional<uint32_t> effective_uid_from_status(std::string_view status) {
  std::size_t line = 0;
  if (!status.starts_with("Uid:"sv)) {
    line = status.find("\nUid:"sv);
    if (line == std::string_view::npos) return std::nullopt;
    ++line;
  }
  const char* p = status.data() + line + 4;
  const char* end = status.data() + status.size();
  uint32_t ids[2] = {0, 0};
  for (uint32_t& id : ids) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    auto [next, ec] = std::from_chars(p, end, id);
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  return ids[1];
}

namespace {

// The number after "NAME:" at the start of a line of STATUS, if any.
template <typename Number>
std::optional<Number> status_number(std::string_view status, std::string_view name) {
  std::size_t at = 0;
  while (true) {
    if (status.substr(at).starts_with(name) && status.substr(at + name.size()).starts_with(':')) break;
    const std::size_t next = status.find('\n', at);
    if (next == std::string_view::npos) return std::nullopt;
    at = next + 1;
  }
  const char* p = status.data() + at + name.size() + 1;
  const char* end = status.data() + status.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  Number value{};
  const auto [next, ec] = std::from_chars(p, end, value);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProcStatus> parse_proc_status(std::string_view status) {
  const std::optional<int32_t> tracer = status_number<int32_t>(status, "TracerPid"sv);
  if (!tracer) return std::nullopt;
  ProcStatus parsed;
  parsed.effective_uid = effective_uid_from_status(status);
  parsed.tracer_pid = *tracer;
  parsed.vm_size = status_number<uint64_t>(status, "VmSize"sv).value_or(0);
  parsed.vm_exe = status_number<uint64_t>(status, "VmExe"sv).value_or(0);
  parsed.vm_lib = status_number<uint64_t>(status, "VmLib"sv).value_or(0);
  return parsed;
}

std::vector<std::string_view> split_cmdline(std::string_view cmdline) {
  std::vector<std::string_view> args;
  while (!cmdline.empty()) {
    const std::size_t nul = cmdline.find('\0');
    args.push_back(cmdline.substr(0, nul));
    if (nul == std::string_view::npos) break;
    cmdline.remove_prefix(nul + 1);
  }
  return args;
}

std::optional<ScriptInterpreter> script_interpreter(std::string_view file_name) {
  if (file_name.starts_with("python"sv) && digits_and_dots(file_name.substr(6))) return ScriptInterpreter::Python;
  if (file_name.starts_with("perl"sv) && digits_and_dots(file_name.substr(4))) return ScriptInterpreter::Perl;
  if (std::find(kShells.begin(), kShells.end(), file_name) != kShells.end()) return ScriptInterpreter::Shell;
  return std::nullopt;
}

std::optional<std::string_view> interpreter_script(ScriptInterpreter interpreter,
                                                   const std::vector<std::string_view>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--"sv) {
      if (i + 1 >= args.size()) return std::nullopt;
      const std::string_view script = args[i + 1];
      return script.starts_with('/') ? std::optional(script) : std::nullopt;
    }
    if (arg.size() >= 2 && arg[0] == '-') {
      if (!option_ok(interpreter, arg)) return std::nullopt;
      continue;
    }
    // The first argument that is no option: the script ("-" is standard input).
    if (arg.starts_with('/')) return arg;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<bool> cpuinfo_line_has_flag(std::string_view line, std::string_view flag) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view key = line.substr(0, colon);
  while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
  if (key != "flags") return std::nullopt;
  if (flag.empty()) return false;
  std::string_view words = line.substr(colon + 1);
  while (!words.empty()) {
    while (!words.empty() && is_blank(words.front())) words.remove_prefix(1);
    std::size_t end = 0;
    while (end < words.size() && !is_blank(words[end])) ++end;
    if (words.substr(0, end) == flag) return true;
    words.remove_prefix(end);
  }
  return false;
}

}  // namespace kestrova::linux_platform
