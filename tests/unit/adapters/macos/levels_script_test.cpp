/*
 * Checks the two text conversions around the volume scripts: the reading script's output into an
 * AudioLevels, and an AudioLevels into a script that sets those levels again. Both are exercised
 * on plain values from a table, so no script is run here. A part that is missing or unreadable is
 * std::nullopt in the parsed result, and an absent part gets no block in the restore script, so a
 * level that could not be read is not set later. The last test fixes the line layout of the two
 * constant scripts.
 */
#include "adapters/macos/levels_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::macos {
namespace {

using ports::AudioLevels;

// The expected levels are written in the order output volume, output muted, input volume; {} means
// that all three are absent.
struct ParseCase {
  const char* name;
  std::string output;
  ports::AudioLevels expected;
};

class ParseLevelsOutput : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseLevelsOutput, ReadsTheReadingScriptOutput) {
  EXPECT_EQ(parse_levels_output(GetParam().output), GetParam().expected);
}

// Numbers are rounded and held to 0..100: 37.5 gives 38, -0.5 gives 0 and 1e3 gives 100. 1e400
// overflows a double and is absent, while 1e-400 underflows and reads as 0. A repeated key takes
// its last line even when that line is unreadable, so output=10 followed by output=abc ends
// absent, not 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseLevelsOutput,
    testing::Values(
        ParseCase{"AllThree", "output=37\noutput_muted=false\ninput=50\n", {37, false, 50}},
        ParseCase{"NoTrailingLineFeed", "output=37\ninput=50", {37, std::nullopt, 50}}, ParseCase{"Empty", "", {}},
        ParseCase{"HalfRoundsAwayFromZero", "output=37.5\ninput=0.49", {38, std::nullopt, 0}},
        ParseCase{"NegativeClampsToZero", "output=-3\ninput=-0.5", {0, std::nullopt, 0}},
        ParseCase{"LargeClampsToHundred", "output=250\ninput=1e3", {100, std::nullopt, 100}},
        ParseCase{"NotANumber", "output=abc\ninput=", {}}, ParseCase{"NotFinite", "output=inf\ninput=nan", {}},
        ParseCase{"HugeIsNotFinite", "output=1e400\ninput=1e-400", {std::nullopt, std::nullopt, 0}},
        ParseCase{"TrailingGarbage", "output=37x\ninput=5 0", {}},
        ParseCase{"PlusSign", "output=+37\ninput=+-5", {37, std::nullopt, std::nullopt}},
        ParseCase{"MuteUpperCase", "output_muted=TRUE", {std::nullopt, true, std::nullopt}},
        ParseCase{"MuteDigits", "output_muted=1\noutput_muted=0", {std::nullopt, false, std::nullopt}},
        ParseCase{"MuteYesIsAbsent", "output_muted=yes", {}},
        ParseCase{"MuteIsNotANumber", "output=true\noutput_muted=37", {}},
        ParseCase{"PaddedKeyAndValue", "  output = 37  \n\tinput\t=\t50\r\n", {37, std::nullopt, 50}},
        ParseCase{"UnicodeSpacesTrimmed",
                  "\xC2\xA0output\xE3\x80\x80=\xE2\x80\x83"
                  "37\xC2\x85",
                  {37, std::nullopt, std::nullopt}},
        ParseCase{"FirstEqualsSplits", "a=b=c\noutput=3=4\ninput=5", {std::nullopt, std::nullopt, 5}},
        ParseCase{"NoEqualsIgnored", "output 37\ninput=5", {std::nullopt, std::nullopt, 5}},
        ParseCase{"UnknownKeysIgnored", "volume=37\nOutput=12\ninput=5", {std::nullopt, std::nullopt, 5}},
        ParseCase{"LastLineWins", "output=10\noutput=20", {20, std::nullopt, std::nullopt}},
        ParseCase{"LaterAbsentReplaces", "output=10\noutput=abc\noutput_muted=true\noutput_muted=maybe", {}},
        ParseCase{"OnlyOutput", "output=37\n", {37, std::nullopt, std::nullopt}}),
    [](const testing::TestParamInfo<ParseCase>& c) { return std::string(c.param.name); });

struct RestoreCase {
  const char* name;
  ports::AudioLevels levels;
  std::string expected;
};

class BuildRestoreScript : public testing::TestWithParam<RestoreCase> {};

// The blocks come in a fixed order: output volume, mute, input volume. Each has its own try, so an
// AppleScript error in one does not stop the ones after it.
TEST_P(BuildRestoreScript, OneBlockPerPartInOrder) {
  EXPECT_EQ(build_restore_script(GetParam().levels), GetParam().expected);
}

// Bounds shows that 0 is a level like the others and is written out; only nullopt leaves a block
// out. With nothing present the script is the empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRestoreScript,
    testing::Values(
        RestoreCase{"AllThree",
                    {37, false, 50},
                    "try\n  set volume output volume 37\nend try\n"
                    "try\n  set volume without output muted\nend try\n"
                    "try\n  set volume input volume 50\nend try\n"},
        RestoreCase{"Muted", {std::nullopt, true, std::nullopt}, "try\n  set volume with output muted\nend try\n"},
        RestoreCase{"OnlyOutput", {37, std::nullopt, std::nullopt}, "try\n  set volume output volume 37\nend try\n"},
        RestoreCase{"Bounds",
                    {0, std::nullopt, 100},
                    "try\n  set volume output volume 0\nend try\n"
                    "try\n  set volume input volume 100\nend try\n"},
        RestoreCase{"Nothing", {}, ""}),
    [](const testing::TestParamInfo<RestoreCase>& c) { return std::string(c.param.name); });

// Eight line feeds make nine lines only if the last character is not one of them, hence the second
// check.
TEST(LevelsScripts, EachHasNineLinesAndNoFinalLineFeed) {
  for (std::string_view script : {READ_LEVELS_SCRIPT, FULL_LEVELS_SCRIPT}) {
    EXPECT_EQ(std::count(script.begin(), script.end(), '\n'), 8);
    EXPECT_NE(script.back(), '\n');
  }
}

}  // namespace
}  // namespace kestrova::macos
