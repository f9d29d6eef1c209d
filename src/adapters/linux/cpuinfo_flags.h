#pragma once
// Reading the CPU feature flags out of /proc/cpuinfo, one line at a time.
// Pure text work, fuzzed on its own.

#include <optional>
#include <string_view>

namespace kestrova::linux_platform {

// What LINE says about FLAG: nothing when LINE is not a "flags" line
// ("flags", blanks, ":", then the flags separated by blanks or tabs); else
// whether FLAG is one of those words.
std::optional<bool> cpuinfo_line_has_flag(std::string_view line, std::string_view flag);

}  // namespace kestrova::linux_platform
