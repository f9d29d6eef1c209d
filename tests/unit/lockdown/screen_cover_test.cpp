/*
 * Checks how a window's placement is judged against its output: whether it covers it, whether it
 * counts as full screen and what percentage is covered. A table feeds placements to
 * judge_screen_cover, and a separate test checks the refusal text built from the same figures.
 */
#include "lockdown/screen_cover.h"

#include <gtest/gtest.h>

#include "helpers/case_name.h"

namespace kestrova::lockdown {
namespace {

using webview::ScreenRect;
using webview::WindowPlacement;

constexpr ScreenRect kScreen{0, 0, 1600, 1000};
// The right-hand monitor of two side by side.
constexpr ScreenRect kRight{1600, 0, 1280, 1024};

// `covers` looks at the rectangles alone; `full_screen` also needs that no other window is known
// to be above, so an unknown stacking order still passes.
struct CoverCase {
  const char* what;
  WindowPlacement placement;
  bool covers;
  bool full_screen;
  std::uint32_t percent;
};

class ScreenCoverTable : public testing::TestWithParam<CoverCase> {};

TEST_P(ScreenCoverTable, JudgesTheWindowAgainstItsOutput) {
  const CoverCase& c = GetParam();
  const ScreenCover cover = judge_screen_cover(c.placement);
  EXPECT_EQ(cover.covers_output, c.covers);
  EXPECT_EQ(cover.full_screen(), c.full_screen);
  EXPECT_EQ(cover.percent, c.percent);
}

// Percentages are cut, not rounded: 999 of 1000 rows is 99.9 % and gives 99, so these near misses
// never read as 100. In the last row x plus width is 4,294,966,000, beyond a 32-bit int, and must
// not wrap round into a false overlap.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenCoverTable,
    testing::Values(
        CoverCase{"exactly the screen", {kScreen, kScreen, true}, true, true, 100},
        // A frame's border reaching past the edges still covers it.
        CoverCase{"larger than the screen", {{-2, -2, 1604, 1004}, kScreen, true}, true, true, 100},
        // What an X11 session without a window manager showed: the window
        // at its own size.
        CoverCase{"the window's own size", {{0, 0, 1280, 820}, kScreen, true}, false, false, 65},
        CoverCase{"one pixel short at the bottom", {{0, 0, 1600, 999}, kScreen, true}, false, false, 99},
        CoverCase{"the screen's size moved right", {{1, 0, 1600, 1000}, kScreen, true}, false, false, 99},
        CoverCase{"covering but another window above", {kScreen, kScreen, false}, true, false, 100},
        // A Wayland compositor keeps the stack to itself.
        CoverCase{"covering, stacking unknown", {kScreen, kScreen, std::nullopt}, true, true, 100},
        CoverCase{"the other monitor of two", {kRight, kRight, true}, true, true, 100},
        CoverCase{"the left monitor while its output is the right", {kScreen, kRight, true}, false, false, 0},
        CoverCase{"both monitors, one of them its output", {{0, 0, 2880, 1024}, kRight, true}, true, true, 100},
        CoverCase{"not on screen", {{}, kScreen, true}, false, false, 0},
        CoverCase{"no output", {kScreen, {}, true}, false, false, 0},
        CoverCase{"a size past the int range", {{2147483000, 0, 2147483000, 1000}, kScreen, true}, false, false, 0}),
    helpers::name_from(&CoverCase::what));

TEST(ScreenCover, TheRefusalSaysHowMuchIsCovered) {
  EXPECT_EQ(screen_not_covered_error({{0, 0, 1280, 820}, kScreen, true}),
            "screen-not-covered: the test window covers 1280x820 of the 1600x1000 screen (65 %)");
  // Only the part on the screen counts. From x = -100 a width of 700 leaves 600, and from y = 900
  // a height of 500 leaves 100; 60,000 of 1,600,000 pixels is 3.75 %, shown as 3.
  EXPECT_EQ(screen_not_covered_error({{-100, 900, 700, 500}, kScreen, true}),
            "screen-not-covered: the test window covers 600x100 of the 1600x1000 screen (3 %)");
}

}  // namespace
}  // namespace kestrova::lockdown
