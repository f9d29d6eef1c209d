#pragma once
// Readers of what /proc says about the code in a process of the user's: the
// executable mappings of its maps, the environment it was started with, and
// which programs make code of their own at run time. Pure text work on what
// the process itself shapes (it picks its mappings and its environment), so
// it is kept apart from the file reading and fuzzed on its own.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrova::linux_platform {

// One mapping with execute permission, from a line of /proc/PID/maps:
// "START-END PERMS OFFSET DEVICE INODE   PATH".
struct ExecutableMapping {
  std::string_view key;   // "DEVICE INODE   PATH", as the kernel wrote it
  std::string_view path;  // may end in " (deleted)"; empty for anonymous memory
  // Memory no file backs (code a program wrote itself, or copied there):
  // inode 0 and no path, or a pseudo-path such as "[heap]" or "[stack]".
  // The kernel's own pages ([vdso], [vsyscall], [uprobes]) are not reported.
  bool anonymous = false;
};

// Calls ON_MAPPING for every executable mapping in MAPS, until it returns
// false; false when a line is not in the kernel's form.
template <typename OnMapping>
bool for_each_executable_mapping(std::string_view maps, OnMapping on_mapping) {
  while (!maps.empty()) {
    const std::size_t end = maps.find('\n');
    std::string_view line = maps.substr(0, end);
    maps = end == std::string_view::npos ? std::string_view() : maps.substr(end + 1);
    if (line.empty()) continue;
    std::array<std::string_view, 5> fields;
    std::string_view rest = line;
    for (std::string_view& field : fields) {
      const std::size_t blank = rest.find(' ');
      if (blank == 0 || rest.empty()) return false;
      field = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    const std::string_view perms = fields[1];
    if (perms.size() != 4) return false;
    if (perms[2] != 'x') continue;
    const std::size_t path_start = rest.find_first_not_of(' ');
    const std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    ExecutableMapping mapping;
    if (fields[4] == "0" && !path.starts_with('/')) {
      if (path == "[vdso]" || path == "[vsyscall]" || path == "[uprobes]") continue;
      mapping.anonymous = true;
    } else {
      mapping.path = path;
    }
    const std::size_t key_start = static_cast<std::size_t>(fields[3].data() - line.data());
    mapping.key = line.substr(key_start);
    if (!on_mapping(mapping)) return true;
  }
  return true;
}

// The first variable in ENVIRON (NUL-separated NAME=VALUE entries) that is
// not among the names a desktop session sets (an allowlist: any other may
// make a program load code of its setter's choosing), if any. An empty value
// counts as absent.
std::optional<std::string_view> code_variable(std::string_view environ);

// Programs that write code into memory of their own as they run (JavaScript
// and other just-in-time compilers), by program file name: in them
// anonymous executable memory is their engine's work, not a sign of code
// copied in. A short table; in any other program it is never expected.
bool generates_code(std::string_view program_file_name);

}  // namespace kestrova::linux_platform
