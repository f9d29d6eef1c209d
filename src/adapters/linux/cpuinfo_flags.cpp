#include "adapters/linux/cpuinfo_flags.h"

namespace kestrova::linux_platform {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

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
