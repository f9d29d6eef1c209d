#include "adapters/macos/presentation_options.h"

#include <gtest/gtest.h>

namespace kestrova::macos {
namespace {

// Lockdown asks for the test hold and for nothing; on macOS these are the
// presentation options 506 and 0, both ways.
TEST(PresentationOptions, TheHoldsOfLockdownAreTheirOptionsBothWays) {
  EXPECT_EQ(presentation_options(webview::kTestHold), kPresentationLockdown);
  EXPECT_EQ(presentation_options(webview::kHoldNothing), kPresentationDefault);
  EXPECT_EQ(desktop_hold(kPresentationLockdown), webview::kTestHold);
  EXPECT_EQ(desktop_hold(kPresentationDefault), webview::kHoldNothing);
}

TEST(PresentationOptions, EachIntentHasItsOwnBits) {
  struct Case {
    webview::DesktopHold hold;
    std::uint32_t options;
  };
  const Case cases[] = {
      {{.hide_menu = true}, kHideDock | kHideMenuBar | kDisableAppleMenu},
      {{.hold_keyboard = true}, kDisableProcessSwitching | kDisableForceQuit},
      {{.hold_session = true}, kDisableSessionTermination},
      {{.keep_shown = true}, kDisableHideApplication},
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
  for (std::uint32_t options : {std::uint32_t{kHideDock}, std::uint32_t{kDisableForceQuit}, std::uint32_t{1},
                                std::uint32_t{1u << 10}, kPresentationLockdown | 1u}) {
    EXPECT_EQ(desktop_hold(options), std::nullopt) << options;
  }
}

}  // namespace
}  // namespace kestrova::macos
