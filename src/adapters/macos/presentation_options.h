#pragma once
// What lockdown's intents mean on macOS. The desktop hold is the
// application's presentation options (a bit set of AppKit's); covering the
// screen and the desktop's own full screen are the window's two full-screen
// modes. Plain code, so the translation is tested on every edition.

#include <cstdint>
#include <optional>

#include "ports/webview/lockdown_controls.h"

namespace kestrova::macos {

// The presentation-option bits a hold is made of (AppKit's values).
enum PresentationOption : std::uint32_t {
  kHideDock = 1u << 1,
  kHideMenuBar = 1u << 3,
  kDisableAppleMenu = 1u << 4,
  kDisableProcessSwitching = 1u << 5,
  kDisableForceQuit = 1u << 6,
  kDisableSessionTermination = 1u << 7,
  kDisableHideApplication = 1u << 8,
};

// All released.
inline constexpr std::uint32_t kPresentationDefault = 0;
// The options of a test: hidden dock and menu bar, no Apple menu, no
// application switching, no force quit, no logout, no hiding.
inline constexpr std::uint32_t kPresentationLockdown = 506;

// The options that carry HOLD.
std::uint32_t presentation_options(const webview::DesktopHold& hold);
// The hold OPTIONS carry; nothing when they hold part of an intent only, or
// carry a bit no intent stands for.
std::optional<webview::DesktopHold> desktop_hold(std::uint32_t options);

// The window's two full-screen modes, and the intent each one carries.
enum class FullScreenMode {
  // The system's own: the window moves to a space of its own, as the
  // window's green button does. It is the port's desktop full screen, which a
  // test leaves before covering the screen (in_desktop_full_screen,
  // leave_desktop_full_screen).
  System,
  // The window covers the screen in place, without a space of its own: the
  // port's cover_screen.
  Simple,
};

}  // namespace kestrova::macos
