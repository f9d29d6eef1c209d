/*
 * Checks what window and run events do inside and outside lockdown. The handlers may refuse a
 * close or an exit, send an event to the pages and, when focus is lost, note the time and queue a
 * delayed refocus. A return of focus uses up that time and reports how long the window was away.
 * The lockdown flag counts twice, when the event arrives and again when the refocus job runs.
 */
#include "lockdown/focus_exit_watch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fakes/lockdown_fakes.h"

namespace kestrova::lockdown {
namespace {

using namespace std::chrono_literals;
using Kind = WindowEvent::Kind;
using fakes::LockdownFixture;

using Delays = std::vector<std::chrono::milliseconds>;

class FocusExitWatchTest : public ::testing::Test {
 protected:
  // Refocus jobs wait in the fake main thread's queue until it is drained.
  WindowEvent window_event(Kind kind, bool focused = false) {
    // The handler writes its verdict into the event, so the event is handed back for the test to
    // read close_prevented.
    WindowEvent event{kind, focused, false};
    on_window_event(f.app, f.lockdown, f.controls, event);
    return event;
  }
  // The payloads sent to TARGET: a window label, or "*" for every page.
  std::vector<std::string> payloads(const std::string& target) {
    std::vector<std::string> out;
    for (const auto& e : f.app.fake_events().sent) {
      EXPECT_EQ(e.name, "lockdown://event");
      if (e.window_label.value_or("*") == target) out.push_back(e.payload);
    }
    return out;
  }

  LockdownFixture f;
};

TEST(AwayMs, IsWholeMillisecondsTruncated) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  struct Case {
    std::chrono::nanoseconds later;
    std::uint64_t ms;
  };
  // Just under a millisecond gives 0, and 1500.999999 ms gives 1500: the rest is cut, not rounded.
  // An end before the start gives 0, where a plain conversion to unsigned would give a huge
  // number.
  const Case cases[] = {{0ns, 0}, {999'999ns, 0}, {1ms, 1}, {1'500'999'999ns, 1500}, {-5ms, 0}, {3600s, 3'600'000}};
  for (const auto& c : cases) EXPECT_EQ(away_ms(t0, t0 + c.later), c.ms) << c.later.count();
}

TEST_F(FocusExitWatchTest, OutsideLockdownNothingIsPreventedOrSent) {
  EXPECT_FALSE(window_event(Kind::CloseRequested).close_prevented);
  window_event(Kind::FocusChanged, false);
  window_event(Kind::FocusChanged, true);
  RunEvent exit{RunEvent::Kind::ExitRequested};
  on_run_event(f.app, f.lockdown, exit);
  EXPECT_FALSE(exit.exit_prevented);
  EXPECT_TRUE(f.app.fake_events().sent.empty());
  EXPECT_TRUE(f.app.fake_main_thread().delays().empty());
  // A time kept from outside lockdown could later be answered by a return during lockdown and
  // reported as an absence.
  EXPECT_FALSE(f.lockdown.focus_lost_at.has_value());
}

TEST_F(FocusExitWatchTest, CloseAndQuitAreRefusedDuringLockdown) {
  f.lockdown.active = true;
  EXPECT_TRUE(window_event(Kind::CloseRequested).close_prevented);
  EXPECT_FALSE(window_event(Kind::Other).close_prevented);
  RunEvent exit{RunEvent::Kind::ExitRequested};
  on_run_event(f.app, f.lockdown, exit);
  EXPECT_TRUE(exit.exit_prevented);
  // The second value marks a restart. It is reported as an attempt like a quit, but it is let
  // through.
  RunEvent restart{RunEvent::Kind::ExitRequested, true};
  on_run_event(f.app, f.lockdown, restart);
  EXPECT_FALSE(restart.exit_prevented);
  RunEvent other{RunEvent::Kind::Other};
  on_run_event(f.app, f.lockdown, other);

  const std::string attempt = R"({"kind":"exit-attempt","awayMs":null,"detail":null,"count":null})";
  EXPECT_EQ(payloads("*"), std::vector<std::string>{attempt});                // close: to every page
  EXPECT_EQ(payloads("main"), (std::vector<std::string>{attempt, attempt}));  // quit, restart: to main
}

TEST_F(FocusExitWatchTest, TwoLossesThenAReturnCountFromTheSecondLoss) {
  f.lockdown.active = true;
  window_event(Kind::FocusChanged, false);
  {
    // The block gives the mutex back before the next event, whose handler works on the same field.
    std::lock_guard lock(f.lockdown.focus_lost_at_mutex);
    ASSERT_TRUE(f.lockdown.focus_lost_at.has_value());
    // Moves the first loss back by a minute so that no real waiting is needed: counted from it,
    // awayMs would be at least 60000, while counted from the second loss it stays far below.
    f.lockdown.focus_lost_at = *f.lockdown.focus_lost_at - 60s;  // as if the first loss were long ago
  }
  window_event(Kind::FocusChanged, false);
  window_event(Kind::FocusChanged, true);

  auto sent = payloads("*");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"({"kind":"focus-lost","awayMs":null,"detail":null,"count":null})");
  EXPECT_EQ(sent[1], sent[0]);
  auto returned = nlohmann::json::parse(sent[2]);
  EXPECT_EQ(returned["kind"], "focus-returned");
  // Must hold before the next line, since reading a number out of a JSON null throws.
  ASSERT_TRUE(returned["awayMs"].is_number_unsigned());
  EXPECT_LT(returned["awayMs"].get<std::uint64_t>(), 60'000u);
  EXPECT_FALSE(f.lockdown.focus_lost_at.has_value());
  // Each loss queues its own job and the return cancels neither. Whether there is still something
  // to do is found out when the job runs.
  EXPECT_EQ(f.app.fake_main_thread().delays(), (Delays{kRefocusDelay, kRefocusDelay}));
}

TEST_F(FocusExitWatchTest, AReturnWithoutALossSendsNothing) {
  f.lockdown.active = true;
  window_event(Kind::FocusChanged, true);
  EXPECT_TRUE(payloads("*").empty());
  // Nor a second return after one that answered a loss.
  window_event(Kind::FocusChanged, false);
  window_event(Kind::FocusChanged, true);
  window_event(Kind::FocusChanged, true);
  // Three events, two payloads: the first return clears the stored loss, so the second finds
  // nothing to answer.
  ASSERT_EQ(payloads("*").size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(payloads("*")[1])["kind"], "focus-returned");
}

TEST_F(FocusExitWatchTest, RefocusRaisesTheWindowOnlyWhenStillAwayDuringLockdown) {
  struct Case {
    const char* name;
    bool focused_after;
    bool query_fails;
    bool left_lockdown;
    std::vector<std::string> log;
  };
  // Focus is asked for first, and only a clear "not focused" leads to raising the window. A failed
  // query leaves the window alone, just as if it were focused, and once lockdown is over the
  // question is not even asked.
  const Case cases[] = {
      {"still away", false, false, false, {"is_focused", "always_on_top=on", "focus"}},
      {"back already", true, false, false, {"is_focused"}},
      {"query fails", false, true, false, {"is_focused"}},
      {"lockdown left", false, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fixture of its own for each case, as a shared one would carry the log and the queued jobs
    // over to the next.
    LockdownFixture fixture;
    fixture.lockdown.active = true;
    WindowEvent lost{Kind::FocusChanged, false};
    on_window_event(fixture.app, fixture.lockdown, fixture.controls, lost);
    ASSERT_EQ(fixture.app.fake_main_thread().delays(), Delays{kRefocusDelay});
    EXPECT_TRUE(fixture.controls.log().empty()) << "nothing before the delay";
    // Set after the loss and before the queue is drained, because the job goes by the state it
    // finds when it runs, not by the one at the time of the loss.
    fixture.controls.focused = c.focused_after;
    if (c.query_fails) fixture.controls.fail("is_focused", "gone");
    if (c.left_lockdown) fixture.lockdown.active = false;
    fixture.app.fake_main_thread().drain();
    EXPECT_EQ(fixture.controls.log(), c.log);
  }
}

TEST_F(FocusExitWatchTest, RefocusStillFocusesWhenKeepingAboveFails) {
  f.lockdown.active = true;
  f.controls.focused = false;
  f.controls.fail("always_on_top", "no");
  // Called directly, without the queue. The failed call is still in the log, and the focus request
  // follows it.
  refocus_if_still_away(f.lockdown, f.controls);
  EXPECT_EQ(f.controls.log(), (std::vector<std::string>{"is_focused", "always_on_top=on", "focus"}));
}

TEST_F(FocusExitWatchTest, AStoppedMainLoopLosesOnlyTheRefocus) {
  f.lockdown.active = true;
  f.controls.focused = false;
  // With the loop stopped the refocus job does not run, so the controls are not touched. The
  // focus-lost event does not depend on that queue and still reaches the pages.
  f.app.fake_main_thread().stop();
  window_event(Kind::FocusChanged, false);
  f.app.fake_main_thread().drain();
  EXPECT_EQ(payloads("*").size(), 1u);
  EXPECT_TRUE(f.controls.log().empty());
}

}  // namespace
}  // namespace kestrova::lockdown
