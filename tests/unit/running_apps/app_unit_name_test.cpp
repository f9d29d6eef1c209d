#include <gtest/gtest.h>

#include "running_apps/app_unit_name.h"

namespace kestrova::running_apps {
namespace {

struct UnitCase {
  std::string unit;
  std::vector<AppUnitReading> readings;  // empty: not an application's unit
};

const std::string kUuid = "7e8c1f4a-2b3c-4d5e-8f90-123456789abc";

}  // namespace

void PrintTo(const AppUnitReading& reading, std::ostream* out) {
  *out << "{" << reading.launcher.value_or("-") << ", " << reading.app_id << "}";
}

namespace {

TEST(AppUnitName, ReadsTheApplicationUnitsOfDesktopsAndSandboxes) {
  const std::vector<UnitCase> cases = {
      // GNOME Shell and other launchers: scopes with a random part, services
      // with an instance.
      {"app-gnome-org.gnome.TextEditor-4242.scope",
       {{"gnome", "org.gnome.TextEditor"}, {std::nullopt, "gnome-org.gnome.TextEditor"}}},
      {"app-gnome-org.gnome.Maps@2f1c0a.service",
       {{"gnome", "org.gnome.Maps"}, {std::nullopt, "gnome-org.gnome.Maps"}}},
      {"app-gnome-org.gnome.Maps.service", {{"gnome", "org.gnome.Maps"}, {std::nullopt, "gnome-org.gnome.Maps"}}},
      {"app-org.gnome.Evolution\\x2dalarm\\x2dnotify@autostart.service",
       {{std::nullopt, "org.gnome.Evolution-alarm-notify"}}},
      // Without a launcher part (KDE).
      {"app-org.kde.dolphin-3b2f0c9a.scope", {{std::nullopt, "org.kde.dolphin"}}},
      // Escaped dashes stay inside the id.
      {"app-gnome-google\\x2dchrome-8817.scope", {{"gnome", "google-chrome"}, {std::nullopt, "gnome-google-chrome"}}},
      // Unescaped dashes: both readings, the launcher one first.
      {"app-gnome-google-chrome-8817.scope", {{"gnome", "google-chrome"}, {std::nullopt, "gnome-google-chrome"}}},
      {"app-gnome-caf\\xc3\\xa9-1.scope", {{"gnome", "caf\xc3\xa9"}, {std::nullopt, "gnome-caf\xc3\xa9"}}},
      // Flatpak.
      {"app-flatpak-org.videolan.VLC-98765.scope",
       {{"flatpak", "org.videolan.VLC"}, {std::nullopt, "flatpak-org.videolan.VLC"}}},
      // Snap: the desktop entry is <snap>_<app>; older snapd put a dot before
      // the uuid.
      {"snap.firefox.firefox-" + kUuid + ".scope", {{"snap", "firefox_firefox"}}},
      {"snap.signal-desktop.signal-desktop." + kUuid + ".scope", {{"snap", "signal-desktop_signal-desktop"}}},
  };
  for (const UnitCase& c : cases) {
    EXPECT_EQ(read_app_unit_name(c.unit), c.readings) << c.unit;
  }
}

TEST(AppUnitName, OtherUnitsAndMalformedNamesAreNoApplication) {
  const std::vector<std::string> units = {
      // The session, the shell, terminal tabs, D-Bus activated services,
      // the service manager's own units.
      "session-2.scope",
      "org.gnome.Shell@wayland.service",
      "vte-spawn-5d6f1c2a-3e4b-4c5d-8e9f-0a1b2c3d4e5f.scope",
      "dbus-:1.2-org.gnome.Nautilus@0.service",
      "dbus-:1.14-org.freedesktop.portal.Desktop@0.service",
      "init.scope",
      "user@1000.service",
      "app.slice",
      "app-dbus\\x2d:1.2\\x2dorg.gnome.Nautilus.slice",
      "snap.lxd.daemon.service",
      ("snap.foo.hook.configure-" + kUuid + ".scope"),
      // Malformed: no random part, empty parts, a broken or forbidden escape,
      // characters no unit name has, an instance on a scope, too long.
      "app-org.gnome.Maps.scope",
      "app--4242.scope",
      "app-gnome--4242.scope",
      "app-gnome-org.gnome.Maps-.scope",
      "app-.scope",
      "app-@1.service",
      "app-gnome-org.gnome.Maps@.service",
      "app-gnome-x@1@2.service",
      "app-gnome-bad\\x2-1.scope",
      "app-gnome-bad\\xzz-1.scope",
      "app-gnome-bad\\-1.scope",
      "app-gnome-nul\\x00-1.scope",
      "app-gnome-up\\x2f..\\x2fetc-1.scope",
      "app-gnome-sp ace-1.scope",
      "app-gnome-x@y-1.scope",
      "app-gnome-a-b/c-1.scope",
      "snap.firefox.firefox-notauuid.scope",
      "snap.firefox-" + kUuid + ".scope",
      "app-gnome-" + std::string(250, 'a') + "-1.scope",
      "",
      "app-",
      "APP-gnome-x-1.scope",
  };
  for (const std::string& unit : units) {
    EXPECT_TRUE(read_app_unit_name(unit).empty()) << unit;
  }
}

TEST(AppUnitName, UnitOfACgroupPathIsItsInnermostScopeOrService) {
  const std::string app = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Maps-77.scope";
  EXPECT_EQ(unit_of_cgroup(app), (CgroupUnit{"app-gnome-org.gnome.Maps-77.scope", app}));
  // A sub-group inside the unit still belongs to it.
  EXPECT_EQ(unit_of_cgroup(app + "/tab-3"), (CgroupUnit{"app-gnome-org.gnome.Maps-77.scope", app}));
  EXPECT_EQ(unit_of_cgroup("/user.slice/user-1000.slice/session-2.scope"),
            (CgroupUnit{"session-2.scope", "/user.slice/user-1000.slice/session-2.scope"}));
  EXPECT_EQ(unit_of_cgroup("/user.slice/user-1000.slice/user@1000.service"),
            (CgroupUnit{"user@1000.service", "/user.slice/user-1000.slice/user@1000.service"}));
  for (const char* none : {"/", "", "/user.slice", "/kestrova-e2e/harness"}) {
    EXPECT_EQ(unit_of_cgroup(none), std::nullopt) << none;
  }
}

// An application is its outermost application unit with every group below
// it, whatever that group is called; other units count only where no
// application unit is on the path.
TEST(AppUnitName, ApplicationOfACgroupPathIsItsOutermostApplicationUnit) {
  const std::string slice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
  const std::string maps = slice + "app-gnome-org.gnome.Maps-77.scope";
  const CgroupUnit maps_unit{"app-gnome-org.gnome.Maps-77.scope", maps};
  struct Case {
    std::string path;
    std::optional<CgroupUnit> expected;
  };
  const std::vector<Case> cases = {
      {maps, maps_unit},
      {maps + "/tab-3", maps_unit},
      {maps + "/x.scope", maps_unit},
      {maps + "/session-9.scope/deeper", maps_unit},
      {maps + "/app-gnome-org.gnome.Calculator-80.scope", maps_unit},
      {slice + "vte-spawn-1.scope/app-gnome-org.gnome.Maps-77.scope",
       CgroupUnit{"app-gnome-org.gnome.Maps-77.scope", slice + "vte-spawn-1.scope/app-gnome-org.gnome.Maps-77.scope"}},
      {slice + "vte-spawn-1.scope", std::nullopt},
      {slice + "app-gnome-org.gnome.Maps.slice/tab", std::nullopt},
      {"/user.slice/user-1000.slice/session-2.scope", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(application_unit_of_cgroup(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace kestrova::running_apps
