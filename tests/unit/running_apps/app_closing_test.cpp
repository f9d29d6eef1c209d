#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fakes/fake_desktop.h"
#include "running_apps/app_closing.h"

namespace kestrova::running_apps {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDesktop;
using fakes::FakeProcessTable;
using fakes::SignalRecord;
constexpr int32_t kOwn = FakeProcessTable::kOwnPid;

// The product's waits, shortened so logic tests stay fast.
constexpr ClosingTimes kFast{60ms, 10ms, 120ms, 50ms};

TEST(AppClosing, TerminateAsksWindowsFirstElseSendsSigterm) {
  FakeDesktop desktop;
  desktop.table.add(20, "gedit");
  desktop.table.add(21, "obs");
  desktop.add_window_app({20, "Text Editor", std::nullopt});
  terminate_app(desktop.platform(), 20);
  terminate_app(desktop.platform(), 21);
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'w', 20}, {'t', 21}}));
}

TEST(AppClosing, NeverSignalsOwnOtherUsersOrSpecialIds) {
  FakeDesktop desktop;
  desktop.table.add(kOwn, "kestrova");
  desktop.table.add(30, "zoom", FakeProcessTable::kOtherUser);
  desktop.table.add(31, "gone-soon");
  desktop.table.remove(31);
  for (int32_t pid : {kOwn, 30, 31, 0, -1}) {
    terminate_app(desktop.platform(), pid);
    force_terminate_app(desktop.platform(), pid);
    close_app_in_background(desktop.platform(), desktop::Snapshot(desktop.platform()), pid, kFast);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(desktop.records().empty());
}

TEST(AppClosing, GraceThenForceOnlyWhenStillThere) {
  FakeDesktop desktop;
  desktop.table.add(20, "obs");
  desktop.table.add(21, "kap");
  desktop.refuse_to_quit(21);
  close_app_with_grace(desktop.platform(), 20, kFast);
  close_app_with_grace(desktop.platform(), 21, kFast);
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'t', 20}, {'t', 21}, {'k', 21}}));
  EXPECT_FALSE(desktop.table.has(21));
}

TEST(AppClosing, BackgroundCloseReturnsAtOnceAndFinishesLater) {
  static FakeDesktop desktop;  // outlives the detached threads
  desktop.table.add(20, "obs");
  desktop.refuse_to_quit(20);
  desktop.table.add(21, "kap");
  desktop.refuse_to_quit(21);
  // With a grace of an hour, returning at all shows it does not wait for the
  // grace (no clock is read, so a loaded machine cannot fail it).
  close_app_in_background(desktop.platform(), desktop::Snapshot(desktop.platform()), 21,
                          ClosingTimes{1h, 10ms, 2h, 1h});
  for (int i = 0; i < 200 && desktop.records().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'t', 21}}));
  // With a short one, the refusing program is forced afterwards.
  close_app_in_background(desktop.platform(), desktop::Snapshot(desktop.platform()), 20, kFast);
  for (int i = 0; i < 400 && desktop.table.has(20); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'t', 21}, {'t', 20}, {'k', 20}}));
}

TEST(AppClosing, ClosesOnlyListedClosableRequestedApps) {
  FakeDesktop desktop;
  desktop.table.add(kOwn, "kestrova");
  desktop.table.add(20, "gedit");
  desktop.table.add(21, "obs");
  desktop.table.add(22, "bash");                   // not an application
  desktop.table.add_system_program(23, "finder");  // protected
  desktop.table.add(24, "slack");                  // not requested
  desktop.add_window_app({20, "Text Editor", std::nullopt});
  desktop.add_window_app({23, "Finder", std::nullopt});
  const auto result = close_apps_result({20, 21, 22, 23, kOwn, 0, -1, 999}, false, desktop.platform(), kFast);
  EXPECT_EQ(result.dump(), R"([{"pid":24,"name":"Slack","closable":true}])");
  // In list order: "OBS Studio" sorts before "Text Editor".
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'t', 21}, {'w', 20}}));
}

// Closing judges on one snapshot and reads it again only where it must look
// again: a whole reading of the process table per look, not one per target.
TEST(AppClosing, ReadsTheProcessTableOncePerLook) {
  FakeDesktop desktop;
  desktop.table.add(20, "obs");
  desktop.table.add(21, "kap");
  desktop.table.add(22, "zoom");
  EXPECT_TRUE(close_apps_and_wait(desktop.platform(), {20, 21, 22}, false, kFast).empty());
  EXPECT_EQ(desktop.table.readings(), 2) << "the listing that chose the targets, then one look after a poll";

  desktop.table.add(23, "vlc");
  desktop.refuse_to_quit(23);
  const int before = desktop.table.readings();
  close_app_with_grace(desktop.platform(), 23, kFast);
  EXPECT_EQ(desktop.table.readings() - before, 2) << "before the grace and after it";
  EXPECT_EQ(desktop.records().back(), (SignalRecord{'k', 23}));
}

TEST(AppClosing, ForceKillsWithoutAsking) {
  FakeDesktop desktop;
  desktop.table.add(20, "gedit");
  desktop.add_window_app({20, "Text Editor", std::nullopt});
  desktop.refuse_to_quit(20);
  EXPECT_TRUE(close_apps_and_wait(desktop.platform(), {20}, true, kFast).empty());
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'k', 20}}));
}

// A program that forked and let its first process exit: the desktop still
// names the ended process as its windows' owner. Those windows are listed
// and every way of closing reaches them through the desktop; windows that
// merely claim an ended process (_NET_WM_PID) are not listed.
TEST(AppClosing, WindowsHeldPastTheirFirstProcessAreListedAndClosedThroughTheDesktop) {
  static FakeDesktop desktop;  // outlives the detached thread
  ports::WorkspaceApp held{40, "Forked", std::nullopt};
  held.owner_ended = true;
  desktop.add_window_app(held);
  desktop.add_window_app({41, "Ghost", std::nullopt});
  const std::vector<RunningApp> listed = list_running_apps(desktop::Snapshot(desktop.platform()));
  EXPECT_EQ(listed, (std::vector<RunningApp>{{40, "Forked", true, std::nullopt}}));

  close_app_in_background(desktop.platform(), desktop::Snapshot(desktop.platform()), 40, kFast);
  for (int i = 0; i < 200 && desktop.records().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'w', 40}}));

  held.pid = 42;
  desktop.add_window_app(held);
  desktop.refuse_to_quit(42);
  force_terminate_app(desktop.platform(), 42);
  EXPECT_EQ(desktop.records().back(), (SignalRecord{'w', 42}))
      << "no signal reaches the holder: forcing asks the desktop too";
}

TEST(AppClosing, GracefulCloseOfARefusingAppReturnsAtTheDeadlineStillListed) {
  FakeDesktop desktop;
  desktop.table.add(20, "obs");
  desktop.refuse_to_quit(20);
  const auto start = std::chrono::steady_clock::now();
  const auto left = close_apps_and_wait(desktop.platform(), {20}, false, kFast);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kFast.graceful_deadline);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].pid, 20);
  EXPECT_TRUE(left[0].closable);
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'t', 20}}));
}

TEST(AppClosing, NoTargetsStillWaitsOnePollAndListsAfresh) {
  FakeDesktop desktop;
  desktop.table.add(20, "obs");
  const auto start = std::chrono::steady_clock::now();
  const auto left = close_apps_and_wait(desktop.platform(), {}, false, kFast);
  EXPECT_GE(std::chrono::steady_clock::now() - start, kFast.poll);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(desktop.records().empty());
}

}  // namespace
}  // namespace kestrova::running_apps
