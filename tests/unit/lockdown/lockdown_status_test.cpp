#include "lockdown/lockdown_commands.h"

#include <gtest/gtest.h>

#include "fakes/lockdown_fakes.h"

namespace kestrova::lockdown {
namespace {

using webview::WindowPlacement;

constexpr webview::ScreenRect kScreen{0, 0, 1600, 1000};
const Result<WindowPlacement> kCovering = WindowPlacement{kScreen, kScreen, true};
// The window at its own size, as with no window manager to carry full screen out.
const Result<WindowPlacement> kOwnSize = WindowPlacement{{0, 0, 1280, 820}, kScreen, true};
const Result<WindowPlacement> kBelowAnother = WindowPlacement{kScreen, kScreen, false};

struct StatusCase {
  bool active;
  Result<WindowPlacement> placement;
  Result<bool> focused;
  const char* json;
};

// `fullscreen` is what the display server shows, in a test or out of one:
// being in lockdown proves nothing about the screen.
TEST(LockdownStatus, FullScreenIsReadFromThePlacementFailedQueriesCountAsFalse) {
  const StatusCase cases[] = {
      {false, kOwnSize, true, R"({"active":false,"fullscreen":false,"focused":true})"},
      {false, kCovering, false, R"({"active":false,"fullscreen":true,"focused":false})"},
      {false, error("gone"), error("gone"), R"({"active":false,"fullscreen":false,"focused":false})"},
      {true, kCovering, true, R"({"active":true,"fullscreen":true,"focused":true})"},
      {true, kOwnSize, true, R"({"active":true,"fullscreen":false,"focused":true})"},
      {true, kBelowAnother, true, R"({"active":true,"fullscreen":false,"focused":true})"},
      {true, error("gone"), false, R"({"active":true,"fullscreen":false,"focused":false})"},
  };
  for (const auto& c : cases) {
    fakes::LockdownFixture f;
    f.controls.placements = {c.placement};
    fakes::FakeWindow window;
    window.controls = &f.controls;
    // The window's own full-screen flag says the opposite of the screen: it is not asked.
    window.fullscreen = !(c.placement.ok() && c.placement->window == kScreen);
    window.focused = c.focused;
    Lockdown state;
    state.active = c.active;
    EXPECT_EQ(to_json(read_lockdown_status(window, state)).dump(), c.json);
  }
}

// A window without lockdown controls has no placement to read.
TEST(LockdownStatus, AWindowWithoutControlsIsNotFullScreen) {
  fakes::FakeWindow window;
  window.fullscreen = true;
  Lockdown state;
  state.active = true;
  EXPECT_EQ(to_json(read_lockdown_status(window, state)).dump(),
            R"({"active":true,"fullscreen":false,"focused":true})");
}

}  // namespace
}  // namespace kestrova::lockdown
