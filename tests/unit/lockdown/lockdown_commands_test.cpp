/*
 * Runs entry into and exit from lockdown against fakes and checks the control calls, their order,
 * the waits, the returned status and the state left behind. The fake controls keep a text log,
 * which the tests compare with fixed sequences. Work queued for the main thread runs only when a
 * test calls drain(), which separates what the command does itself from what it leaves for later.
 * Sleeps are recorded and not slept, and a test can change the fake window inside the sleep
 * callback to play out a delay. Table tests build a new fixture per row, so an injected failure
 * stays in its row.
 */
#include "lockdown/lockdown_commands.h"

#include <gtest/gtest.h>

#include "fakes/lockdown_fakes.h"

namespace kestrova::lockdown {
namespace {

using fakes::LockdownFixture;
using Log = std::vector<std::string>;

// The order is part of the check: EntryStopsAtTheFirstFailingWindowSetting uses positions in this
// list to say how many settings came before the failing one.
const Log kEntrySettings = {"cover_screen=on", "always_on_top=on", "resizable=off",
                            "minimizable=off", "closable=off",     "content_protected=on"};
// This is not the entry list reversed, so a change to one list does not carry over to the other.
// The text before '=' is also the name under which LeaveStopsAtTheFirstFailingWindowSetting makes
// a call fail.
const Log kLeaveSettings = {"content_protected=off", "closable=on",    "always_on_top=off",
                            "cover_screen=off",      "minimizable=on", "resizable=on"};

constexpr webview::ScreenRect kScreen{0, 0, 1600, 1000};
// A placement holds the window's rectangle, its output's rectangle and whether the window is free
// of others above it.
const Result<webview::WindowPlacement> kCovering = webview::WindowPlacement{kScreen, kScreen, true};
const Result<webview::WindowPlacement> kOwnSize = webview::WindowPlacement{{0, 0, 1280, 820}, kScreen, true};
// Covers the output but has another window on top: enough for entry to succeed, not enough for the
// status to say full screen.
const Result<webview::WindowPlacement> kBelowAnother = webview::WindowPlacement{kScreen, kScreen, false};

// Joins partial logs in the order given, so a test spells out only the steps around the shared
// setting lists.
Log concat(std::initializer_list<Log> parts) {
  Log out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class LockdownCommandsTest : public ::testing::Test {
 protected:
  // The callbacks capture the fixture and read its fields when called, so a test may change
  // `running` after taking the services. The session and display checks are not set here; tests
  // that need them assign them on their own copy.
  LockdownServices services() {
    return LockdownServices{
        f.app.fake_main_thread(),
        f.controls,
        [this] { return running; },
        [this](std::uint64_t generation) { watches.push_back(generation); },
        [this](std::chrono::milliseconds d) { sleeps.push_back(d.count()); },
    };
  }
  Result<LockdownStatus> enter() { return lockdown_enter(f.lockdown, f.app.main_window(), services()); }
  Result<LockdownStatus> exit() { return lockdown_exit(f.lockdown, f.app.main_window(), services()); }
  // Draining comes before clearing: otherwise the desktop hold queued by entry would turn up later
  // in the log of the step under test. A failed ASSERT_TRUE here ends only this helper, not the
  // test that called it.
  void enter_ok() {
    ASSERT_TRUE(enter().ok());
    f.app.fake_main_thread().drain();
    f.controls.clear_log();
  }

  LockdownFixture f;
  // What the application scan finds; entry goes ahead only while this is empty.
  std::vector<std::string> running;
  // The generation handed over at each start of a watch, in order, so its size is also the number
  // of watches started.
  std::vector<std::uint64_t> watches;
  // Requested waits in milliseconds; no time really passes.
  std::vector<long> sleeps;
};

TEST_F(LockdownCommandsTest, EntryLocksTheWindowInOrderAndStartsOneWatch) {
  // Leaves a mark as if from an earlier loss of focus. Entry has to clear it, which is checked
  // below, so that an old absence does not count in the new lockdown.
  f.lockdown.focus_lost_at = std::chrono::steady_clock::now();

  auto status = enter();

  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(to_json(*status).dump(), R"({"active":true,"fullscreen":true,"focused":true})");
  EXPECT_EQ(f.controls.log(),
            concat({{"in_desktop_full_screen"},
                    kEntrySettings,
                    {"focus", "build_menu", "set_app_menu=lockdown", "clear_clipboard", "close_other_windows"}}));
  f.app.fake_main_thread().drain();  // the desktop is held later, on the main thread
  EXPECT_EQ(f.controls.log().back(), "hold_desktop=menu+keyboard+session+shown");
  EXPECT_TRUE(f.lockdown.active);
  EXPECT_EQ(f.lockdown.generation, 1u);
  // The watch gets the generation after it was raised from 0 to 1, so it matches the state stored
  // for this lockdown.
  EXPECT_EQ(watches, std::vector<std::uint64_t>{1});
  EXPECT_FALSE(f.lockdown.focus_lost_at.has_value());
  // The window covered its output and had the focus at the first look, so neither wait had to
  // poll.
  EXPECT_TRUE(sleeps.empty());
}

// Focus is polled every 100 ms, at most 30 times, which makes 3 seconds. Running out of polls or
// failing to read the focus does not fail entry; the status then just says that the window is not
// focused.
TEST_F(LockdownCommandsTest, EntryWaitsForTheFocusItGave) {
  struct Case {
    const char* name;
    int polls_until_focused;  // -1: never
    bool query_fails;
    std::vector<long> sleeps;
    bool focused;
  };
  const std::vector<long> thirty_polls(30, 100);
  const Case cases[] = {
      {"focused at once", 0, false, {}, true},
      {"focus comes after two polls", 2, false, {100, 100}, true},
      {"never focused: gives up after 30 polls", -1, false, thirty_polls, false},
      {"the query fails", -1, true, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LockdownFixture fixture;
    fixture.app.main_window().focused = c.polls_until_focused == 0;
    // A failed query ends the wait at once, unlike a plain "not focused", which is polled again;
    // hence no sleeps in that row.
    if (c.query_fails) fixture.app.main_window().focused = error("focus query failed");
    std::vector<long> slept;
    LockdownServices s{fixture.app.fake_main_thread(), fixture.controls, [] { return std::vector<std::string>{}; },
                       [](std::uint64_t) {},
                       [&](std::chrono::milliseconds d) {
                         slept.push_back(d.count());
                         // The sleep callback serves as the clock. With 2 polls, focus arrives
                         // during the second sleep, the next look sees it, and the recorded waits
                         // are {100, 100}.
                         if (static_cast<int>(slept.size()) == c.polls_until_focused) {
                           fixture.app.main_window().focused = true;
                         }
                       }};
    auto status = lockdown_enter(fixture.lockdown, fixture.app.main_window(), s);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(slept, c.sleeps);
    EXPECT_EQ(status->focused, c.focused);
  }
}

// The product menu has no items and Edit holds only text commands, so neither offers a way to quit
// or close. The comparison also fixes the order of the items.
TEST_F(LockdownCommandsTest, LockdownMenuIsProductNameAndEdit) {
  auto menu = lockdown_menu();
  using enum webview::MenuItem;
  ASSERT_EQ(menu.size(), 2u);
  EXPECT_EQ(menu[0].title, "Kestrova");
  EXPECT_TRUE(menu[0].items.empty());
  EXPECT_EQ(menu[1].title, "Edit");
  EXPECT_EQ(menu[1].items, (std::vector<webview::MenuItem>{Undo, Redo, Separator, Cut, Copy, Paste, SelectAll}));
}

// Trace of {true, true, false}: the first true makes entry ask to leave, then it sleeps 100 and
// reads true, sleeps 100 and reads false, and ends with a single 300 ms wait. A lone {true} keeps
// being answered, so that row uses up all 30 polls.
TEST_F(LockdownCommandsTest, EntryLeavesTheDesktopsFullScreenFirst) {
  struct Case {
    const char* name;
    std::deque<bool> answers;  // first answer: before leaving; then one per poll
    bool poll_query_fails;
    std::vector<long> sleeps;
  };
  std::vector<long> thirty_polls(30, 100);
  // The 300 ms wait follows the polls whatever ended them: the desktop left, the polls ran out or
  // the query failed.
  thirty_polls.push_back(300);
  const Case cases[] = {
      {"left after two polls", {true, true, false}, false, {100, 100, 300}},
      {"never leaves: gives up after 30 polls", {true}, false, thirty_polls},
      {"poll query fails", {true}, true, {100, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LockdownFixture fixture;
    std::vector<long> slept;
    fixture.controls.desktop_full_screen_answers = c.answers;
    LockdownServices s{fixture.app.fake_main_thread(), fixture.controls, [] { return std::vector<std::string>{}; },
                       [](std::uint64_t) {},
                       [&](std::chrono::milliseconds d) {
                         slept.push_back(d.count());
                         // Armed only during a sleep, so the first query still answers true and it
                         // is the poll after it that fails.
                         if (c.poll_query_fails) fixture.controls.fail("in_desktop_full_screen", "gone");
                       }};
    ASSERT_TRUE(lockdown_enter(fixture.lockdown, fixture.app.main_window(), s).ok());
    EXPECT_EQ(slept, c.sleeps);
    auto log = fixture.controls.log();
    // Guards the access to log[1] below.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[1], "leave_desktop_full_screen");
    auto first_setting = std::find(log.begin(), log.end(), "cover_screen=on");
    ASSERT_NE(first_setting, log.end());
    EXPECT_EQ(*(first_setting - 1), "in_desktop_full_screen");  // every poll came before the settings
  }
}

// A failure in leaving the desktop's full screen or in one of the six settings ends entry with the
// control's own error text, before the lockdown becomes active, its generation rises or a watch
// starts.
TEST_F(LockdownCommandsTest, EntryStopsAtTheFirstFailingWindowSetting) {
  struct Case {
    std::string op;
    std::size_t settings_made;  // of the six, before the failing one
  };
  const Case cases[] = {{"leave_desktop_full_screen", 0},
                        {"cover_screen", 0},
                        {"always_on_top", 1},
                        {"resizable", 2},
                        {"minimizable", 3},
                        {"closable", 4},
                        {"content_protected", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    LockdownFixture fixture;
    // Only the first row starts in the desktop's full screen; in the others leaving is not needed,
    // so entry goes straight to the settings.
    fixture.controls.desktop_full_screen_answers = {c.op == "leave_desktop_full_screen", false};
    fixture.controls.fail(c.op, "cannot " + c.op);
    std::vector<std::uint64_t> started;
    LockdownServices s{fixture.app.fake_main_thread(), fixture.controls, [] { return std::vector<std::string>{}; },
                       [&](std::uint64_t g) { started.push_back(g); }, [](std::chrono::milliseconds) {}};

    auto status = lockdown_enter(fixture.lockdown, fixture.app.main_window(), s);

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "cannot " + c.op);
    EXPECT_FALSE(fixture.lockdown.active);
    EXPECT_EQ(fixture.lockdown.generation, 0u);
    EXPECT_TRUE(started.empty());
    auto log = fixture.controls.log();
    Log made(log.begin(), log.end());
    // Drops the full-screen steps, which differ between the rows, so that only window settings are
    // compared.
    std::erase_if(made, [](const std::string& e) {
      return e == "in_desktop_full_screen" || e == "leave_desktop_full_screen";
    });
    Log expected(kEntrySettings.begin(), kEntrySettings.begin() + c.settings_made);
    // The failing call is logged too. For "resizable", settings_made is 2, so the log holds
    // cover_screen=on, always_on_top=on and then resizable=off, and nothing after it.
    if (c.op != "leave_desktop_full_screen") expected.push_back(kEntrySettings[c.settings_made]);
    EXPECT_EQ(made, expected);
    fixture.app.fake_main_thread().drain();
    EXPECT_EQ(fixture.controls.log(), log) << "nothing was queued for the main thread";
  }
}

// These steps are best effort: whichever of them fails, lockdown still becomes active. When the
// menu cannot be built, the application menu is removed instead of being replaced.
TEST_F(LockdownCommandsTest, EntryIgnoresFailuresOfFocusMenuDesktopHoldAndClipboard) {
  struct Case {
    std::string op;
    std::string menu_step;  // what follows build_menu
  };
  const Case cases[] = {{"in_desktop_full_screen", "set_app_menu=lockdown"},
                        {"focus", "set_app_menu=lockdown"},
                        {"build_menu", "remove_app_menu"},
                        {"set_app_menu", "set_app_menu=lockdown"},
                        {"remove_app_menu", "set_app_menu=lockdown"},
                        {"hold_desktop", "set_app_menu=lockdown"},
                        {"clear_clipboard", "set_app_menu=lockdown"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    LockdownFixture fixture;
    fixture.controls.fail(c.op, "broken");
    LockdownServices s{fixture.app.fake_main_thread(), fixture.controls, [] { return std::vector<std::string>{}; },
                       [](std::uint64_t) {}, [](std::chrono::milliseconds) {}};
    auto status = lockdown_enter(fixture.lockdown, fixture.app.main_window(), s);
    // The desktop hold runs only here, so without draining its failure would never happen in this
    // test.
    fixture.app.fake_main_thread().drain();
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_TRUE(fixture.lockdown.active);
    EXPECT_EQ(fixture.lockdown.generation, 1u);
    auto log = fixture.controls.log();
    auto built = std::find(log.begin(), log.end(), "build_menu");
    ASSERT_NE(built, log.end());
    EXPECT_EQ(*(built + 1), c.menu_step);
    // A failing call is logged as well, so the same last entry is expected even in the row where
    // the hold itself fails.
    EXPECT_EQ(log.back(), "hold_desktop=menu+keyboard+session+shown");
  }
}

// With lockdown already active, entry only reports the status. The unchanged generation keeps the
// first watch's number current, and no second watch starts beside it.
TEST_F(LockdownCommandsTest, EnteringTwiceChangesNothing) {
  enter_ok();
  auto again = enter();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->active && again->fullscreen);
  EXPECT_TRUE(f.controls.log().empty());
  EXPECT_EQ(f.lockdown.generation, 1u);
  EXPECT_EQ(watches.size(), 1u);
}

// The error carries the names in the order of the scan, joined by a comma and a space after the
// "apps-running: " prefix.
TEST_F(LockdownCommandsTest, EntryIsRefusedWhileApplicationsRun) {
  running = {"Firefox", "Text Editor"};
  auto status = enter();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "apps-running: Firefox, Text Editor");
  // Drained before looking at the log, so that work queued by mistake would show up as well.
  f.app.fake_main_thread().drain();
  EXPECT_TRUE(f.controls.log().empty());
  EXPECT_FALSE(f.lockdown.active);
  EXPECT_EQ(f.lockdown.generation, 0u);
}

// A session whose desktop the checks cannot trust (a decoy X display) is
// refused before anything is read or changed, with the session's own text.
TEST_F(LockdownCommandsTest, EntryIsRefusedWhenTheSessionIsNotTheDesktopsOwn) {
  LockdownServices s = services();
  // Shows the order of the checks: the session is judged before the application scan runs at all.
  bool apps_read = false;
  s.running_app_names = [&] {
    apps_read = true;
    return std::vector<std::string>{};
  };
  s.check_session = [] { return Status(error("x-display: the X display :9 is served by Xvfb (pid 7)")); };
  auto status = lockdown_enter(f.lockdown, f.app.main_window(), s);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "x-display: the X display :9 is served by Xvfb (pid 7)");
  f.app.fake_main_thread().drain();
  EXPECT_FALSE(apps_read);
  EXPECT_TRUE(f.controls.log().empty());
  EXPECT_FALSE(f.lockdown.active);
}

// A display refusal is an optional text: a value refuses entry with exactly that text, an empty
// optional lets it go on. When applications are running too, their error wins.
TEST_F(LockdownCommandsTest, EntryIsRefusedOnADisplayThatCannotHoldATestWithItsReason) {
  LockdownServices s = services();
  s.display_refusal = [] { return std::optional<std::string>("nested-display: inside another"); };
  auto status = lockdown_enter(f.lockdown, f.app.main_window(), s);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "nested-display: inside another");
  f.app.fake_main_thread().drain();
  EXPECT_TRUE(f.controls.log().empty());
  EXPECT_FALSE(f.lockdown.active);
  running = {"Firefox"};
  EXPECT_EQ(lockdown_enter(f.lockdown, f.app.main_window(), s).error(), "apps-running: Firefox")
      << "running applications are told first: the site can have them closed";
  s.display_refusal = [] { return std::optional<std::string>(); };
  // `s` need not be rebuilt, since its scan reads the fixture's `running` at each call.
  running.clear();
  EXPECT_TRUE(lockdown_enter(f.lockdown, f.app.main_window(), s).ok());
}

// An exception from the scan must not escape the command; it comes back as an error. Only part of
// the text is compared, which leaves room for words around it.
TEST_F(LockdownCommandsTest, AFailedApplicationScanFailsEntryWithItsText) {
  LockdownServices s = services();
  s.running_app_names = []() -> std::vector<std::string> { throw std::runtime_error("no process table"); };
  auto status = lockdown_enter(f.lockdown, f.app.main_window(), s);
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("no process table"), std::string::npos);
  EXPECT_TRUE(f.controls.log().empty());
}

TEST_F(LockdownCommandsTest, ExitWhileInactiveChangesNothing) {
  f.app.main_window().fullscreen = true;
  auto status = exit();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(to_json(*status).dump(), R"({"active":false,"fullscreen":true,"focused":true})");
  f.app.fake_main_thread().drain();
  EXPECT_TRUE(f.controls.log().empty());
  // An exit that ended nothing does not use up a generation.
  EXPECT_EQ(f.lockdown.generation, 0u);
}

// The menu and the clipboard come first, then the window settings, and the desktop is released
// last, on the main thread. Leaving raises the generation as well, from 1 to 2, so the number
// given to the watch on entry is no longer the current one.
TEST_F(LockdownCommandsTest, ExitRestoresEverythingInOrder) {
  enter_ok();
  auto status = exit();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->active);
  EXPECT_EQ(f.controls.log(),
            concat({{"build_default_menu", "set_app_menu=default", "clear_clipboard"}, kLeaveSettings}));
  f.app.fake_main_thread().drain();
  EXPECT_EQ(f.controls.log().back(), "hold_desktop=none");
  EXPECT_EQ(f.lockdown.generation, 2u);
}

// The window leaves full screen some time after it is asked to: the answer
// waits for it (as long as entry would wait), so it never says full screen
// for a window on its way out.
TEST_F(LockdownCommandsTest, ExitAnswersOnceTheWindowHasLeftFullScreen) {
  enter_ok();
  LockdownServices s = services();
  s.sleep = [&](std::chrono::milliseconds d) {
    sleeps.push_back(d.count());
    // Counts on `sleeps` being empty after entry. The window shrinks during the third sleep, so
    // the look after it ends the wait with three polls recorded.
    if (sleeps.size() == 3) f.controls.placements = {kOwnSize};
  };
  auto status = lockdown_exit(f.lockdown, f.app.main_window(), s);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(to_json(*status).dump(), R"({"active":false,"fullscreen":false,"focused":true})");
  EXPECT_EQ(sleeps, (std::vector<long>{100, 100, 100}));

  // A window that never leaves: the answer comes after the same 30 polls,
  // and says so.
  f.controls.placements.clear();
  // Entry would be refused with the window still at its own size, which is why the placements are
  // cleared before this second round.
  enter_ok();
  sleeps.clear();
  // Replaces the callback from the first part, which would shrink the window again at the third
  // sleep.
  s.sleep = [&](std::chrono::milliseconds d) { sleeps.push_back(d.count()); };
  status = lockdown_exit(f.lockdown, f.app.main_window(), s);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->fullscreen);
  EXPECT_EQ(sleeps, std::vector<long>(30, 100));
}

// A failing setting ends the restoring and its error is returned, yet lockdown still counts as
// over and the desktop is still released.
TEST_F(LockdownCommandsTest, LeaveStopsAtTheFirstFailingWindowSetting) {
  for (std::size_t i = 0; i < kLeaveSettings.size(); ++i) {
    std::string op = kLeaveSettings[i].substr(0, kLeaveSettings[i].find('='));
    SCOPED_TRACE(op);
    LockdownFixture fixture;
    LockdownServices s{fixture.app.fake_main_thread(), fixture.controls, [] { return std::vector<std::string>{}; },
                       [](std::uint64_t) {}, [](std::chrono::milliseconds) {}};
    ASSERT_TRUE(lockdown_enter(fixture.lockdown, fixture.app.main_window(), s).ok());
    fixture.app.fake_main_thread().drain();
    fixture.controls.clear_log();
    fixture.controls.fail(op, "cannot " + op);

    auto status = lockdown_exit(fixture.lockdown, fixture.app.main_window(), s);

    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "cannot " + op);
    EXPECT_FALSE(fixture.lockdown.active);
    auto log = fixture.controls.log();
    Log expected = {"build_default_menu", "set_app_menu=default", "clear_clipboard"};
    // The + 1 takes in the failing call itself: for i = 1 the settings expected are
    // content_protected=off and closable=on.
    expected.insert(expected.end(), kLeaveSettings.begin(), kLeaveSettings.begin() + static_cast<long>(i) + 1);
    EXPECT_EQ(log, expected);
    fixture.app.fake_main_thread().drain();
    EXPECT_EQ(fixture.controls.log().back(), "hold_desktop=none");
  }
}

// Calls leave_lockdown directly, which needs no window or services because it neither waits nor
// returns a status to read. If the default menu cannot be built, setting it is skipped and leaving
// goes on.
TEST_F(LockdownCommandsTest, LeaveKeepsTheMenuWhenTheDefaultCannotBeBuilt) {
  enter_ok();
  f.controls.fail("build_default_menu", "no menu");
  ASSERT_TRUE(leave_lockdown(f.lockdown, f.app.fake_main_thread(), f.controls).ok());
  auto log = f.controls.log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "set_app_menu=default"), 0);
  EXPECT_FALSE(f.lockdown.active);
}

// Entry and exit each add one: 1 on entering, 2 on leaving, 3 on entering again, 4 on leaving. A
// number is therefore not used for two lockdowns, and the watches get 1 and 3.
TEST_F(LockdownCommandsTest, EachLockdownHasItsOwnGeneration) {
  enter_ok();
  ASSERT_TRUE(exit().ok());
  enter_ok();
  EXPECT_EQ(watches, (std::vector<std::uint64_t>{1, 3}));
  EXPECT_EQ(f.lockdown.generation, 3u);
  ASSERT_TRUE(exit().ok());
  ASSERT_TRUE(exit().ok());  // a second leave finds lockdown inactive
  EXPECT_EQ(f.lockdown.generation, 4u);
}

TEST_F(LockdownCommandsTest, StatusQueriesThatFailReadFalse) {
  f.controls.placements = {error("placement query failed")};
  f.app.main_window().focused = error("focus query failed");
  auto status = exit();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(to_json(*status).dump(), R"({"active":false,"fullscreen":false,"focused":false})");
  f.controls.placements.clear();
  // The focus query still fails here, which entry tolerates; the placement had to be made readable
  // first, since entry is refused without it.
  enter_ok();
  f.controls.placements = {error("placement query failed")};
  // Already active, so this only reads the status: the unreadable placement gives fullscreen false
  // and does not end the lockdown.
  auto active = enter();
  ASSERT_TRUE(active.ok());
  EXPECT_EQ(to_json(*active).dump(), R"({"active":true,"fullscreen":false,"focused":false})");
}

// Entry waits, as for the focus, for the window manager or the compositor
// to carry full screen out, and reads the outcome from the screen: a window
// that does not cover its output is no test window, and entry is refused
// with the window settings put back.
TEST_F(LockdownCommandsTest, EntryWaitsForTheWindowToCoverItsOutput) {
  struct Case {
    const char* name;
    // Answers for successive looks; the last one is repeated, so {kOwnSize} stands for a window
    // that never grows.
    std::deque<Result<webview::WindowPlacement>> placements;
    std::size_t sleeps;
    const char* answer;  // the status, or the error text
  };
  // The wait ends early only for a covering window with none above it, but the verdict afterwards
  // asks only for covering. So kBelowAnother uses all 30 polls and still enters, while kOwnSize is
  // refused: 1280x820 is 1,049,600 of 1,600,000 pixels, 65.6 %, cut to 65.
  const Case cases[] = {
      {"covering at once", {kCovering}, 0, R"({"active":true,"fullscreen":true,"focused":true})"},
      {"covering after two polls",
       {kOwnSize, kOwnSize, kCovering},
       2,
       R"({"active":true,"fullscreen":true,"focused":true})"},
      // Entered: the window covers the screen; the answer says what is above it.
      {"covering, another window above it",
       {kBelowAnother},
       30,
       R"({"active":true,"fullscreen":false,"focused":true})"},
      {"never covering: no window manager carried it out",
       {kOwnSize},
       30,
       "screen-not-covered: the test window covers 1280x820 of the 1600x1000 screen (65 %)"},
      {"the placement cannot be read",
       {error("no display")},
       0,
       "screen-not-covered: the window's place could not be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LockdownFixture fixture;
    fixture.controls.placements = c.placements;
    std::vector<std::uint64_t> started;
    std::size_t slept = 0;
    LockdownServices s{fixture.app.fake_main_thread(), fixture.controls, [] { return std::vector<std::string>{}; },
                       [&](std::uint64_t generation) { started.push_back(generation); },
                       [&](std::chrono::milliseconds) { ++slept; }};
    auto status = lockdown_enter(fixture.lockdown, fixture.app.main_window(), s);
    EXPECT_EQ(slept, c.sleeps);
    // An answer that opens with a brace is the status as JSON; anything else is the error of a
    // refused entry.
    if (std::string(c.answer).starts_with("{")) {
      ASSERT_TRUE(status.ok()) << status.error();
      EXPECT_EQ(to_json(*status).dump(), c.answer);
      EXPECT_TRUE(fixture.lockdown.active);
      continue;
    }
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.answer);
    EXPECT_FALSE(fixture.lockdown.active);
    EXPECT_TRUE(started.empty());
    fixture.app.fake_main_thread().drain();
    // The refusal comes after the focus step and before the menu, clipboard and other windows are
    // touched, so only the window settings need undoing. Having drained the queue, the log also
    // shows that no desktop hold was left waiting.
    EXPECT_EQ(fixture.controls.log(), concat({{"in_desktop_full_screen"}, kEntrySettings, {"focus"}, kLeaveSettings}));
  }
}

}  // namespace
}  // namespace kestrova::lockdown
