#pragma once
// The levels on macOS: the two fixed AppleScript texts, the reader of the
// reading script's output, the builder of the restore script, and the mixer
// that has the system's script runner run them. Plain code, shared by every
// edition so it is tested everywhere.

#include <optional>
#include <string>
#include <string_view>

#include "adapters/macos/osascript_runner.h"
#include "ports/audio_levels.h"
#include "ports/mixer.h"

namespace kestrova::macos {

// Prints up to three lines "output=…", "output_muted=…", "input=…"; a setting
// that cannot be read contributes no line.
inline constexpr std::string_view READ_LEVELS_SCRIPT =
    "on show(k, v)\n"
    "  try\n"
    "    return k & \"=\" & (v as text) & linefeed\n"
    "  on error\n"
    "    return \"\"\n"
    "  end try\n"
    "end show\n"
    "set s to get volume settings\n"
    "return show(\"output\", output volume of s) & show(\"output_muted\", output muted of s) & "
    "show(\"input\", input volume of s)";

// Each statement in its own try block, so one failing setting (no input
// device) does not stop the others.
inline constexpr std::string_view FULL_LEVELS_SCRIPT =
    "try\n"
    "  set volume without output muted\n"
    "end try\n"
    "try\n"
    "  set volume output volume 100\n"
    "end try\n"
    "try\n"
    "  set volume input volume 100\n"
    "end try";

// Reads the output of READ_LEVELS_SCRIPT. Unknown keys, lines without "=" and
// values that do not parse are ignored; a later line with the same key wins,
// even when its value does not parse.
ports::AudioLevels parse_levels_output(std::string_view output);

// One try block per part present, in the order output volume, mute, input
// volume; empty when no part is present.
std::string build_restore_script(const ports::AudioLevels& levels);

// Runs READ_LEVELS_SCRIPT and reads its output; nothing when the runner gives
// nothing.
std::optional<ports::AudioLevels> read_audio_levels(const std::string& runner = std::string(kOsascriptPath));

// The mixer that drives the sound settings through these scripts (the macOS
// edition's mixer).
class ScriptMixer final : public ports::Mixer {
 public:
  explicit ScriptMixer(std::string runner = std::string(kOsascriptPath));

  std::optional<ports::AudioLevels> read_levels() override;
  void raise_to_full() override;
  void restore_levels(const ports::AudioLevels& levels) override;

 private:
  std::string runner_;
};

}  // namespace kestrova::macos
