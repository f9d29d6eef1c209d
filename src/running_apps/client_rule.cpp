#include "running_apps/client_rule.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace kestrova::running_apps {
namespace {

using namespace std::string_view_literals;

// Programs that run what they are given, by file name; a version or suffix
// after the name is allowed where distributions add one (python3.11,
// ruby3.1, ld-linux-x86-64.so.2, qemu-x86_64, lldb-15). Debuggers and
// tracers belong here: gdb and lldb run Python scripts of the user's inside
// themselves, valgrind runs the user's program in its own process (its tool
// is the file the kernel started), and each can change what the process it
// traces runs.
constexpr std::array kRunnersByPrefix = {
    "python"sv, "perl"sv,     "ruby"sv,      "lua"sv,   "php"sv,    "node"sv,    "gjs"sv,  "tclsh"sv,
    "wish"sv,   "ld-linux"sv, "ld-musl"sv,   "qemu-"sv, "java"sv,   "guile"sv,   "pypy"sv, "Rscript"sv,
    "lldb"sv,   "valgrind"sv, "memcheck-"sv, "julia"sv, "octave"sv, "gnuplot"sv,
};
constexpr std::array kRunnersExact = {
    "sh"sv,
    "bash"sv,
    "dash"sv,
    "zsh"sv,
    "ksh"sv,
    "mksh"sv,
    "fish"sv,
    "busybox"sv,
    "ld.so"sv,
    "deno"sv,
    "bun"sv,
    "qjs"sv,
    "seed"sv,
    "mono"sv,
    "dotnet"sv,
    "wine"sv,
    "wine64"sv,
    "wine64-preloader"sv,
    "wine-preloader"sv,
    "osascript"sv,
    "awk"sv,
    "gawk"sv,
    "mawk"sv,
    "expect"sv,
    "gdb"sv,
    "gdb-multiarch"sv,
    "gdbserver"sv,
    "strace"sv,
    "ltrace"sv,
    "rr"sv,
    "R"sv,
    "tcc"sv,
    "sbcl"sv,
    "clisp"sv,
    "ocaml"sv,
};

}  // namespace

bool runs_what_it_is_given(std::string_view name) {
  if (std::find(kRunnersExact.begin(), kRunnersExact.end(), name) != kRunnersExact.end()) return true;
  return std::any_of(kRunnersByPrefix.begin(), kRunnersByPrefix.end(),
                     [name](std::string_view prefix) { return name.starts_with(prefix); });
}

bool is_part_of_desktop(const ProcessFacts& process) {
  return process.session_part && process.system_program_name && !runs_what_it_is_given(*process.system_program_name) &&
         !(process.system_entry_name && !process.system_entry_name->empty());
}

bool is_desktop_process(const ProcessFacts& process) {
  return process.ours || process.protected_program || process.compositor || is_part_of_desktop(process);
}

std::optional<std::string> listed_name(const ProcessFacts& process) {
  if (is_desktop_process(process)) return std::nullopt;
  if (process.system_program_name && !runs_what_it_is_given(*process.system_program_name)) {
    if (process.system_entry_name && !process.system_entry_name->empty()) {
      return text::to_valid_utf8(*process.system_entry_name);
    }
  }
  if (process.user_entry_name && !process.user_entry_name->empty())
    return text::to_valid_utf8(*process.user_entry_name);
  if (!process.process_name.empty()) return text::to_valid_utf8(process.process_name);
  return "App " + std::to_string(process.pid);
}

}  // namespace kestrova::running_apps
