// Fuzz target for the reader of /proc/cpuinfo flags lines: every line of the
// input is read for the "hypervisor" flag and compared with a plain
// word-by-word reading.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/linux/proc_text.h"

namespace {

// Gives nullopt when the line has no colon or its key is not "flags", otherwise whether FLAG is a
// whole word after the first colon: "flags\t: fpu_x" gives false for "fpu".
std::optional<bool> reference(std::string_view line, std::string_view flag) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string key(line.substr(0, colon));
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
  if (key != "flags") return std::nullopt;
  // The last element is the word being built, so one must exist from the start. A run of blanks
  // opens one new word, and a trailing blank leaves an empty one.
  std::vector<std::string> words(1);
  for (char c : line.substr(colon + 1)) {
    if (c == ' ' || c == '\t') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  for (const std::string& word : words) {
    if (!word.empty() && word == flag) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    for (std::string_view flag : {std::string_view("hypervisor"), std::string_view("fpu")}) {
      // Compares optionals, so a line that is not a flags line differs from one lacking the flag.
      if (kestrova::linux_platform::cpuinfo_line_has_flag(line, flag) != reference(line, flag)) {
        std::fprintf(stderr, "flags line read differently: %.*s\n", static_cast<int>(line.size()), line.data());
        std::abort();
      }
    }
    // npos + 1 wraps to 0, so without this break a last line with no newline would repeat forever.
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
