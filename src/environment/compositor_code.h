#pragma once
// Code of the user's that the compositor runs, and what the compositor does
// to the test window on its own. Such code draws over the test or makes the
// test window translucent with no client of its own, and the compositor is
// exempt from every check of other programs:
//  - GNOME Shell loads the user's extensions, and Looking Glass runs any
//    JavaScript inside the shell; both stay off only under a system lock of
//    the administrator's (the user can switch them on at any moment, even
//    during a test, otherwise);
//  - KWin opens its screenshot interface to programs a desktop entry names
//    with X-KDE-DBUS-Restricted-Interfaces, entries of the user's included;
//  - sway applies the user's own rules (`for_window … opacity`, bindings) to
//    the test window: the watch reads the window as sway holds it.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/snapshot.h"

namespace kestrova::environment {

// How lockdown_enter's refusals begin; the site is shown the rest.
inline constexpr std::string_view kCompositorCodePrefix = "compositor-code: ";
inline constexpr std::string_view kScreenshotAccessPrefix = "screenshot-access: ";

// The refusal of lockdown_enter for what the running compositor would run of
// the user's, or nothing:
//  "compositor-code: GNOME Shell runs the user's extensions notes@example.com;
//   user extensions are not locked off by the administrator (org.gnome.shell
//   disable-user-extensions); Looking Glass is not locked off by the
//   administrator (org.gnome.shell development-tools)"
//  "screenshot-access: the user's desktop entry ~/.local/share/applications/x.desktop
//   opens org.kde.KWin.ScreenShot2 to the program it names"
// Only the desktop that runs (a trusted gnome-shell or KWin of the user's)
// is asked about.
std::optional<std::string> compositor_code_refusal(const desktop::Snapshot& snapshot);

// What is wrong with the test window as the compositor holds it during a
// test (translucent, not full screen, hidden), for an "overlay-window"
// event, or nothing: "the compositor shows the test window translucent
// (opacity 0.50)". Focus is told by the focus watch.
std::optional<std::string> compositor_window_fault(const ports::CompositorWindowState& state);

}  // namespace kestrova::environment
