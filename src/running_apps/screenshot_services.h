#pragma once
// Programs that can take screenshots through the desktop's own services
// without being a client of the display. GNOME Shell takes a screenshot of
// the whole screen, to a file, for any caller on the session bus that owns
// one of a few well-known names, and any program may take a name nobody
// holds (org.gnome.Screenshot is free on most desktops). So an owner of one
// of those names that is not a part of the desktop is a program reading the
// screen: listed before a test, reported and ended during one.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/snapshot.h"

namespace kestrova::running_apps {

// The names GNOME Shell's sender check lets use its screenshot interface
// (org.gnome.Shell.Screenshot); the portal backends among them also pass the
// check of its window-list interface (org.gnome.Shell.Introspect).
inline constexpr std::array<std::string_view, 4> kScreenshotSenderNames = {
    "org.gnome.SettingsDaemon.MediaKeys",
    "org.freedesktop.impl.portal.desktop.gtk",
    "org.freedesktop.impl.portal.desktop.gnome",
    "org.gnome.Screenshot",
};

struct ScreenshotServiceOwner {
  int32_t pid = 0;
  std::string name;      // the name it is listed under (the client rule's)
  std::string bus_name;  // the first of the names it owns

  bool operator==(const ScreenshotServiceOwner&) const = default;
};

// The user's processes owning one of kScreenshotSenderNames that the client
// rule lists (no part of the desktop, not this application, not protected
// software), once each, in the order of the names. Nothing when the bus
// cannot be asked.
std::vector<ScreenshotServiceOwner> screenshot_service_owners(const desktop::Snapshot& snapshot);

}  // namespace kestrova::running_apps
