#include "watch/screen_cover_watch.h"

#include <gtest/gtest.h>

#include "fakes/lockdown_fakes.h"

namespace kestrova::watch {
namespace {

using Log = std::vector<std::string>;

constexpr webview::ScreenRect kScreen{0, 0, 1600, 1000};
const Result<webview::WindowPlacement> kCovering = webview::WindowPlacement{kScreen, kScreen, true};
const Result<webview::WindowPlacement> kShrunk = webview::WindowPlacement{{0, 0, 1280, 820}, kScreen, true};
const Log kPutBack = {"cover_screen=on", "always_on_top=on", "focus"};

struct CoverWatchTest : testing::Test {
  CoverWatchTest() {
    f.lockdown.active = true;
    f.lockdown.generation = 1;
  }
  std::shared_ptr<ScreenCoverWatch> make() {
    return std::make_shared<ScreenCoverWatch>(f.lockdown, 1, f.app.fake_main_thread(), f.controls,
                                              [this](lockdown::LockdownEvent e) {
                                                events.push_back(e.kind + "|" + e.detail.value_or("-"));
                                              });
  }
  // One look, queued from the watch's side and run on the main thread.
  void look(ScreenCoverWatch& watch, Result<webview::WindowPlacement> placement) {
    f.controls.placements = {std::move(placement)};
    watch.look_soon();
    f.app.fake_main_thread().drain();
  }
  fakes::LockdownFixture f;
  Log events;
};

// A loss is told once and the window put back at every look until it covers
// the screen again; a later loss is told again.
TEST_F(CoverWatchTest, ALossIsToldOnceAndTheWindowPutBackUntilItCoversAgain) {
  auto watch = make();
  const std::string told = "overlay-window|test window not covering the screen";
  look(*watch, kCovering);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(f.controls.log().empty());

  look(*watch, kShrunk);
  look(*watch, kShrunk);
  EXPECT_EQ(events, Log{told});
  EXPECT_EQ(f.controls.log(), (Log{kPutBack[0], kPutBack[1], kPutBack[2], kPutBack[0], kPutBack[1], kPutBack[2]}));

  look(*watch, kCovering);
  look(*watch, kShrunk);
  EXPECT_EQ(events, (Log{told, told}));
}

// Nothing is known when the placement cannot be read, and nothing is done
// once the test is over.
TEST_F(CoverWatchTest, AnUnreadablePlacementOrAnEndedTestDoesNothing) {
  auto watch = make();
  look(*watch, error("no display"));
  f.lockdown.generation = 2;  // left, and entered anew
  look(*watch, kShrunk);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(f.controls.log().empty());
}

// The watch thread never waits for the main thread, and a main thread that
// does not get to the look (held by a server grab) gets one look queued, not
// one per pass.
TEST_F(CoverWatchTest, LooksDoNotPileUpOnABusyMainThread) {
  auto watch = make();
  f.controls.placements = {kCovering};
  for (int pass = 0; pass < 5; ++pass) watch->look_soon();
  f.app.fake_main_thread().drain();
  EXPECT_EQ(f.controls.placement_reads(), 1);
  watch->look_soon();
  f.app.fake_main_thread().drain();
  EXPECT_EQ(f.controls.placement_reads(), 2);
  // A look still queued when the watch has gone does nothing.
  watch->look_soon();
  watch.reset();
  f.app.fake_main_thread().drain();
  EXPECT_EQ(f.controls.placement_reads(), 2);
}

}  // namespace
}  // namespace kestrova::watch
