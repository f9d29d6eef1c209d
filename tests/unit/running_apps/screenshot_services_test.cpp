#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"
#include "running_apps/running_apps.h"
#include "running_apps/screenshot_services.h"

namespace kestrova::running_apps {
namespace {

using fakes::FakeDesktop;
using fakes::FakeProcessTable;
constexpr int32_t kOwn = FakeProcessTable::kOwnPid;

// GNOME Shell takes screenshots for any owner of the names its sender check
// allows: a program of the user's holding one is reading the screen, judged
// as the client rule judges a client of the display; the desktop's parts
// holding their own names (what the session started) are not, a copy of the
// same system program the user started is.
TEST(ScreenshotServices, NonPartOwnersOfTheAllowedNamesAreListedAndClosable) {
  FakeDesktop desktop;
  auto& t = desktop.table;
  t.add(kOwn, "kestrova");
  t.add(40, "python3");                                                               // python3 ~/shot.py
  t.add(41, "gsd-media-keys", FakeProcessTable::kUser, "gsd-media-keys");             // the session's
  t.add(42, "xdg-desktop-por", FakeProcessTable::kUser, "xdg-desktop-portal-gnome");  // the session's portal
  t.add(47, "gsd-media-keys", FakeProcessTable::kUser, "gsd-media-keys");             // a second, the user's
  t.add(43, "gnome-screensho", FakeProcessTable::kUser, "gnome-screenshot");          // an application
  t.add(44, "gdbus", FakeProcessTable::kOtherUser);                                   // not the user's
  t.add(45, "orca", FakeProcessTable::kUser, "orca");                                 // protected
  t.add(46, "notes");                                                                 // owns an unrelated name
  desktop.install_system_entry("gnome-screenshot", "Screenshot");
  desktop.start_by_session(41, "unit org.gnome.SettingsDaemon.MediaKeys.service");
  desktop.start_by_session(42, "D-Bus service org.freedesktop.impl.portal.desktop.gnome");
  desktop.own_bus_name("org.gnome.Screenshot", 40);
  desktop.own_bus_name("org.gnome.SettingsDaemon.MediaKeys", 41);
  desktop.own_bus_name("org.gnome.SettingsDaemon.MediaKeys", 47);
  desktop.own_bus_name("org.freedesktop.impl.portal.desktop.gnome", 42);
  desktop.own_bus_name("org.freedesktop.impl.portal.desktop.gtk", 43);
  desktop.own_bus_name("org.gnome.Screenshot", 44);
  desktop.own_bus_name("org.gnome.Screenshot", 45);
  desktop.own_bus_name("org.gnome.Screenshot", kOwn);
  desktop.own_bus_name("org.example.Notes", 46);

  const desktop::Snapshot snapshot(desktop.platform());
  EXPECT_EQ(screenshot_service_owners(snapshot),
            (std::vector<ScreenshotServiceOwner>{{47, "gsd-media-keys", "org.gnome.SettingsDaemon.MediaKeys"},
                                                 {43, "Screenshot", "org.freedesktop.impl.portal.desktop.gtk"},
                                                 {40, "python3", "org.gnome.Screenshot"}}));
  std::vector<std::pair<int32_t, std::string>> listed;
  for (const RunningApp& app : list_running_apps(snapshot)) listed.emplace_back(app.pid, app.name);
  EXPECT_EQ(listed, (std::vector<std::pair<int32_t, std::string>>{
                        {47, "gsd-media-keys"}, {40, "python3"}, {43, "Screenshot"}}));

  // Without a bus nothing is asked and nothing fails.
  FakeDesktop no_bus;
  no_bus.table.add(40, "python3");
  ports::Platform platform = no_bus.platform();
  platform.session_bus = nullptr;
  EXPECT_TRUE(screenshot_service_owners(desktop::Snapshot(platform)).empty());
}

}  // namespace
}  // namespace kestrova::running_apps
