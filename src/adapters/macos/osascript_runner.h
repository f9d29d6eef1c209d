#pragma once
// Runs an AppleScript text with the system's script runner and collects what
// it prints.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::macos {

inline constexpr std::string_view kOsascriptPath = "/usr/bin/osascript";

// Starts RUNNER with the two arguments "-e" and SCRIPT (an argument vector,
// no shell), waits for it to end and returns its standard output decoded as
// UTF-8 with invalid sequences replaced by U+FFFD. Nothing when it cannot be
// started or does not exit with status 0. Its standard input is empty and
// its standard error is discarded.
std::optional<std::string> run_osascript(std::string_view script,
                                         const std::string& runner = std::string(kOsascriptPath));

}  // namespace kestrova::macos
