/*
 * Translates between a desktop hold and a bit set through one table, read in both directions.
 * Setting an intent adds its whole mask; reading back accepts a mask only when it is wholly
 * present or wholly absent. The masks share no bit, so each intent is decided on its own.
 */
#include "adapters/macos/presentation_options.h"

#include <array>

namespace kestrova::macos {
namespace {

// Each intent and the option bits that carry it.
struct IntentBits {
  bool webview::DesktopHold::*intent;
  std::uint32_t bits;
};

constexpr std::array<IntentBits, 4> kIntents{{
    {&webview::DesktopHold::hide_menu, kHideDock | kHideMenuBar | kDisableAppleMenu},
    {&webview::DesktopHold::hold_keyboard, kDisableProcessSwitching | kDisableForceQuit},
    {&webview::DesktopHold::hold_session, kDisableSessionTermination},
    {&webview::DesktopHold::keep_shown, kDisableHideApplication},
}};

}  // namespace

std::uint32_t presentation_options(const webview::DesktopHold& hold) {
  std::uint32_t options = kPresentationDefault;
  for (const auto& [intent, bits] : kIntents)
    if (hold.*intent) options |= bits;
  return options;
}

std::optional<webview::DesktopHold> desktop_hold(std::uint32_t options) {
  webview::DesktopHold hold;
  for (const auto& [intent, bits] : kIntents) {
    // The first mask is 2 + 8 + 16 = 26: options 10 makes present 10, neither 0 nor 26, so the
    // answer is nothing.
    const std::uint32_t present = options & bits;
    if (present != 0 && present != bits) return std::nullopt;
    hold.*intent = present == bits;
    // Clearing the bits just read leaves only those no intent stands for: 27 ends as 1 and is
    // refused.
    options &= ~bits;
  }
  if (options != 0) return std::nullopt;
  return hold;
}

static_assert(kPresentationLockdown == (kHideDock | kHideMenuBar | kDisableAppleMenu | kDisableProcessSwitching |
                                        kDisableForceQuit | kDisableSessionTermination | kDisableHideApplication));

}  // namespace kestrova::macos
