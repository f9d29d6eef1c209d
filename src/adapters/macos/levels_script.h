#pragma once
// The AppleScript side of the levels: the two fixed scripts, the reader of the
// reading script's output and the builder of the restore script. Plain text
// work, shared by every edition so it is tested everywhere.

#include <string>
#include <string_view>

#include "ports/audio_levels.h"

namespace kestrova::levels {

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

}  // namespace kestrova::levels
