#include "adapters/macos/presentation_options.h"

#include <gtest/gtest.h>

namespace kestrova::macos {
namespace {

// The expected values are AppKit's own numbers for
// NSApplicationPresentationOptions (hide dock 1<<1, hide menu bar 1<<3,
// disable Apple menu 1<<4, process switching 1<<5, force quit 1<<6, session
// termination 1<<7, hide application 1<<8), not our header's names, so a
// wrong bit in the header fails here.

// Lockdown asks for the test hold and for nothing; on macOS these are the
// presentation options 506 and 0, both ways.
TEST(PresentationOptions, TheHoldsOfLockdownAreTheirOptionsBothWays) {
  EXPECT_EQ(presentation_options(webview::kTestHold), 506u);
  EXPECT_EQ(presentation_options(webview::kHoldNothing), 0u);
  EXPECT_EQ(desktop_hold(506), webview::kTestHold);
  EXPECT_EQ(desktop_hold(0), webview::kHoldNothing);
}

TEST(PresentationOptions, EachIntentHasItsOwnBits) {
  struct Case {
    webview::DesktopHold hold;
    std::uint32_t options;
  };
  const Case cases[] = {
      {{.hide_menu = true}, 2 | 8 | 16},
      {{.hold_keyboard = true}, 32 | 64},
      {{.hold_session = true}, 128},
      {{.keep_shown = true}, 256},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presentation_options(c.hold), c.options);
    EXPECT_EQ(desktop_hold(c.options), c.hold) << c.options;
  }
}

// Options that no set of intents makes have no hold: half an intent (the
// dock hidden, the menu bar not), or a bit no intent stands for (auto-hiding
// the dock, the full-screen option).
TEST(PresentationOptions, OptionsOutsideTheIntentsHaveNoHold) {
  // Hide dock alone, disable force quit alone, auto-hide dock, full screen,
  // and lockdown's options with auto-hide dock added.
  for (std::uint32_t options : {2u, 64u, 1u, 1u << 10, 506u | 1u}) {
    EXPECT_EQ(desktop_hold(options), std::nullopt) << options;
  }
}

}  // namespace
}  // namespace kestrova::macos
