// Which windows count as laid over the main window.

#include <gtest/gtest.h>

#include "helpers/case_name.h"
#include "watch/watch_overlay.h"
#include "watch_fakes.h"

namespace kestrova::watch {
namespace {

using testing::FakeWindowStack;
using testing::kOwnPid;
using testing::main_window;
using testing::window_of;

// Checks which windows collect_overlay_candidates reports as lying over the main window, using a
// fake window stack and a fixed table of owners. Most cases are rows of one table: each row's
// windows go through walk, and the candidates that come back must equal the row's expected list,
// order included. Two separate tests cover a window list that cannot be had and a display that
// falls silent partway, where the outcome matters as much as the candidates.
constexpr int32_t kOther = 700;

// Owners by pid: the name shown, whether the client rule counts the process
// as the desktop's (from its program file, never its name), and the
// assistive tool it runs as root installed it.
WindowOwner owner_by_pid(int32_t pid) {
  switch (pid) {
    case 701: return {"openbox", true, std::nullopt};
    case 702: return {"Panel", true, std::nullopt};
    case 703: return {"ibus-ui-gtk3", true, std::nullopt};
    case 704: return {"fcitx5", true, std::nullopt};
    case 705: return {"", false, std::nullopt};
    case 706: return {"Text Editor", false, std::nullopt};
    case 707: return {"Orca", false, std::nullopt};
    // Same name as 703 but not protected, so the pair shows that the flag decides and not the
    // name: 703 gives no candidate, 708 does.
    case 708: return {"ibus-ui-gtk3", false, std::nullopt};
    // A magnifier the system vouches for, and Python's Onboard (or a
    // process posing as it through its arguments) shown as "onboard": the
    // client rule protects both.
    case 709: return {"Magnifier", true, ports::AssistiveTool{"Magnifier", false}};
    // The two names differ in case on purpose. The expected candidate reads "Onboard", which
    // proves the name came from the tool and not from the process.
    case 710: return {"onboard", true, ports::AssistiveTool{"Onboard", true}};
    // Takes in kOther, and kOwnPid as well, so an own window wrongly counted would turn up as a
    // candidate and fail its row.
    default: return {"intruder", false, std::nullopt};
  }
}

// Gives nothing unless the scan ran to Done, so a broken scan cannot pass for a row that expects
// an empty list. Candidates found before a failure are dropped here, which is why the tests of
// failing scans call the collector themselves.
std::optional<std::vector<OverlayCandidate>> walk(std::vector<ports::StackWindow> windows) {
  FakeWindowStack stack;
  stack.windows = std::move(windows);
  OverlayScan scan = collect_overlay_candidates(stack, kOwnPid, owner_by_pid);
  if (scan.outcome != ports::WindowScan::Done) return std::nullopt;
  return std::move(scan.candidates);
}

struct OverlayCase {
  const char* what;
  std::vector<ports::StackWindow> windows;  // front to back
  std::vector<OverlayCandidate> expected;
};

// The bounds are those of a window that would otherwise count, so the missing pid alone accounts
// for the empty result.
ports::StackWindow without_pid() {
  ports::StackWindow window = window_of(kOther, {100, 100, 200, 200});
  window.owner_pid.reset();
  return window;
}

ports::StackWindow without_bounds() {
  ports::StackWindow window = window_of(kOther, {});
  window.bounds.reset();
  return window;
}

// With no pid to match, the mark is all that tells this window from a stranger's. If the mark were
// ignored, the walk would go on to the window behind it and report kOther.
ports::StackWindow marked_main_without_pid() {
  ports::StackWindow window = main_window();
  window.owner_pid.reset();
  window.main_window = true;
  return window;
}

const std::vector<OverlayCandidate> kIntruder{{kOther, "intruder"}};

class OverlayRules : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayRules, CollectsTheExpectedOwners) {
  const OverlayCase& c = GetParam();
  const auto candidates = walk(c.windows);
  // Must stop the test here, since reading an empty optional in the next check is undefined.
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ(*candidates, c.expected) << c.what;
}

// Rows come in near pairs that differ in one value, to pin each limit from both sides. At the top
// edge a height of 40 is let off and 41 counts; an alpha of 0.04 is let off and 0.05 counts; a
// side of 3 is let off and 4 by 4 counts. The main window normally ends the search, so what
// follows it is ignored, but at layer -1 a layer 0 window listed after it still counts. The panel
// row sits at y 1040, away from the top edge, so its owner's flag is what clears it. GoogleTest
// needs distinct case names, so keep the descriptions distinct.
INSTANTIATE_TEST_SUITE_P(
    Table, OverlayRules,
    ::testing::Values(
        OverlayCase{"ordinary window in front", {window_of(kOther, {100, 100, 300, 200}), main_window()}, kIntruder},
        OverlayCase{"30-high strip at the top edge", {window_of(kOther, {0, 0, 1920, 30}), main_window()}, {}},
        OverlayCase{"the same strip lower down", {window_of(kOther, {0, 100, 1920, 30}), main_window()}, kIntruder},
        OverlayCase{"40 high at the top edge", {window_of(kOther, {0, 0, 800, 40}), main_window()}, {}},
        OverlayCase{"41 high at the top edge", {window_of(kOther, {0, 0, 800, 41}), main_window()}, kIntruder},
        OverlayCase{"strip above the screen top", {window_of(kOther, {0, -10, 800, 40}), main_window()}, {}},
        OverlayCase{"alpha 0.04", {window_of(kOther, {100, 100, 300, 200}, 0.04), main_window()}, {}},
        OverlayCase{"alpha 0.05", {window_of(kOther, {100, 100, 300, 200}, 0.05), main_window()}, kIntruder},
        OverlayCase{"3 wide", {window_of(kOther, {100, 100, 3, 200}), main_window()}, {}},
        OverlayCase{"3 high below the top", {window_of(kOther, {100, 100, 300, 3}), main_window()}, {}},
        OverlayCase{"4 by 4 below the top", {window_of(kOther, {100, 100, 4, 4}), main_window()}, kIntruder},
        OverlayCase{"no owner pid", {without_pid(), main_window()}, {}},
        OverlayCase{"no bounds", {without_bounds(), main_window()}, {}},
        OverlayCase{"behind the main window", {main_window(), window_of(kOther, {100, 100, 300, 200})}, {}},
        OverlayCase{"main window kept below", {main_window(-1), window_of(kOther, {100, 100, 300, 200})}, kIntruder},
        OverlayCase{"main window of unknown layer", {main_window(std::nullopt), window_of(kOther, {1, 1, 99, 99})}, {}},
        OverlayCase{
            "main window known by its mark", {marked_main_without_pid(), window_of(kOther, {1, 1, 99, 99})}, {}},
        OverlayCase{"small own window is passed over",
                    {window_of(kOwnPid, {0, 0, 399, 1080}), window_of(kOther, {100, 100, 300, 200}), main_window()},
                    kIntruder},
        OverlayCase{"window manager", {window_of(701, {100, 100, 300, 200}), main_window()}, {}},
        OverlayCase{"panel", {window_of(702, {0, 1040, 1920, 40}), main_window()}, {}},
        OverlayCase{"input method candidates", {window_of(703, {300, 300, 200, 80}), main_window()}, {}},
        OverlayCase{"another input method", {window_of(704, {300, 300, 200, 80}), main_window()}, {}},
        OverlayCase{"a program calling itself a screen reader",
                    {window_of(707, {100, 100, 300, 200}), main_window()},
                    {{707, "Orca"}}},
        OverlayCase{"a program calling itself an input method",
                    {window_of(708, {300, 300, 200, 80}), main_window()},
                    {{708, "ibus-ui-gtk3"}}},
        OverlayCase{
            "an assistive tool the system vouches for", {window_of(709, {0, 700, 1920, 380}), main_window()}, {}},
        OverlayCase{"an interpreted assistive tool: told under the tool's name",
                    {window_of(710, {0, 700, 1920, 380}), window_of(710, {0, 0, 300, 300}), main_window()},
                    {{710, "Onboard", true}}},
        OverlayCase{"owner without a name", {window_of(705, {100, 100, 300, 200}), main_window()}, {{705, "App 705"}}},
        OverlayCase{"owner by its application name",
                    {window_of(706, {100, 100, 300, 200}), main_window()},
                    {{706, "Text Editor"}}},
        OverlayCase{"one candidate per process, front to back",
                    {window_of(706, {100, 100, 300, 200}), window_of(kOther, {100, 100, 300, 200}),
                     window_of(706, {500, 500, 300, 200}), main_window()},
                    {{706, "Text Editor"}, {kOther, "intruder"}}}),
    helpers::name_from(&OverlayCase::what));

TEST(OverlayWalk, NoWindowListGivesNothingAtAll) {
  // An optional equals a plain vector only when it holds one, so this also proves the scan ended
  // in Done.
  EXPECT_EQ(walk({}), std::vector<OverlayCandidate>{}) << "no windows is an empty list, not a missing one";
  FakeWindowStack stack;
  // An unset list makes the fake return NoDisplay before it visits anything, unlike an empty list,
  // which ends in Done.
  stack.windows.reset();
  const OverlayScan scan = collect_overlay_candidates(stack, kOwnPid, owner_by_pid);
  EXPECT_EQ(scan.outcome, ports::WindowScan::NoDisplay);
  EXPECT_TRUE(scan.candidates.empty());
}

TEST(OverlayWalk, ADisplayThatStopsAnsweringGivesWhatCameBefore) {
  FakeWindowStack stack;
  stack.windows =
      std::vector{window_of(706, {100, 100, 300, 200}), window_of(kOther, {100, 100, 300, 200}), main_window()};
  // The fake hands over the window at index 0, then returns NoAnswer at index 1, so neither kOther
  // nor the main window is seen.
  stack.answers_until = 1;
  const OverlayScan scan = collect_overlay_candidates(stack, kOwnPid, owner_by_pid);
  EXPECT_EQ(scan.outcome, ports::WindowScan::NoAnswer);
  // The candidate found before the silence is kept, and the outcome tells the caller that the list
  // may be incomplete. The outer parentheses are needed because the macro would otherwise split
  // its arguments at the comma inside the braces.
  EXPECT_EQ(scan.candidates, (std::vector<OverlayCandidate>{{706, "Text Editor"}}));
}

}  // namespace
}  // namespace kestrova::watch
