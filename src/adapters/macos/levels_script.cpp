#include "adapters/macos/levels_script.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>
#include <utility>

#include "base/text.h"

namespace kestrova::macos {

namespace {

// The value as a volume: a decimal number rounded to the nearest whole number
// (halves away from zero) and clamped to 0..100.
std::optional<std::uint8_t> parse_volume(std::string_view value) {
  std::string_view digits = value;
  if (digits.size() >= 2 && digits[0] == '+' && digits[1] != '+' && digits[1] != '-') {
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  double number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, std::chars_format::general);
  if (end != digits.data() + digits.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too small to tell from zero reads as zero; too large is not finite.
    std::size_t e = digits.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-') return 0;
    return std::nullopt;
  }
  if (ec != std::errc() || !std::isfinite(number)) return std::nullopt;
  double rounded = std::round(number);
  if (rounded <= 0) return 0;
  if (rounded >= 100) return 100;
  return static_cast<std::uint8_t>(rounded);
}

std::optional<bool> parse_flag(std::string_view value) {
  const std::string lower = text::ascii_lower(value);
  if (lower == "1" || lower == "true") return true;
  if (lower == "0" || lower == "false") return false;
  return std::nullopt;
}

void add_block(std::string& script, std::string_view statement) {
  script += "try\n";
  script += statement;
  script += "\nend try\n";
}

}  // namespace

ports::AudioLevels parse_levels_output(std::string_view output) {
  ports::AudioLevels levels;
  while (true) {
    std::size_t end = output.find('\n');
    std::string_view line = text::trim_white_space(output.substr(0, end));
    std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) {
      std::string_view key = text::trim_white_space(line.substr(0, eq));
      std::string_view value = text::trim_white_space(line.substr(eq + 1));
      if (key == "output") {
        levels.output = parse_volume(value);
      } else if (key == "output_muted") {
        levels.output_muted = parse_flag(value);
      } else if (key == "input") {
        levels.input = parse_volume(value);
      }
    }
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return levels;
}

std::string build_restore_script(const ports::AudioLevels& levels) {
  std::string script;
  if (levels.output) {
    add_block(script, "  set volume output volume " + std::to_string(*levels.output));
  }
  if (levels.output_muted) {
    add_block(script, *levels.output_muted ? "  set volume with output muted" : "  set volume without output muted");
  }
  if (levels.input) {
    add_block(script, "  set volume input volume " + std::to_string(*levels.input));
  }
  return script;
}

std::optional<ports::AudioLevels> read_audio_levels(const std::string& runner) {
  std::optional<std::string> output = run_osascript(READ_LEVELS_SCRIPT, runner);
  if (!output) return std::nullopt;
  return parse_levels_output(*output);
}

ScriptMixer::ScriptMixer(std::string runner) : runner_(std::move(runner)) {}

std::optional<ports::AudioLevels> ScriptMixer::read_levels() { return read_audio_levels(runner_); }

void ScriptMixer::raise_to_full() {
  // Each setting sits in its own try block; the result tells nothing useful.
  (void)run_osascript(FULL_LEVELS_SCRIPT, runner_);
}

void ScriptMixer::restore_levels(const ports::AudioLevels& levels) {
  std::string script = build_restore_script(levels);
  if (!script.empty()) (void)run_osascript(script, runner_);
}

}  // namespace kestrova::macos
