#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"
#include "fakes/fake_screen_captures.h"
#include "running_apps/app_closing.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {
namespace {

using fakes::FakeDesktop;
using fakes::FakeProcessTable;
constexpr int32_t kOwn = FakeProcessTable::kOwnPid;

std::vector<std::tuple<int32_t, std::string, bool>> summary(const std::vector<RunningApp>& apps) {
  std::vector<std::tuple<int32_t, std::string, bool>> out;
  for (const RunningApp& app : apps) out.emplace_back(app.pid, app.name, app.closable);
  return out;
}

// A program reading a screen cast is a running application, whatever its
// window, unit or name; the compositor's own capture and another user's are not.
TEST(RunningApps, ProgramsCapturingTheScreenAreListed) {
  fakes::FakeScreenCaptures media;
  media.media = {true,
                 {{40, 30, "Stream/Output/Video"},
                  {41, 31, "Stream/Input/Video"},
                  {42, 32, "Stream/Input/Video"},
                  {43, 33, "Stream/Input/Video"}},
                 {{30, 300}, {31, 301}, {32, 300}, {33, 302}},
                 {{50, 40, 41}, {51, 40, 42}, {52, 40, 43}}};
  FakeDesktop desktop;
  desktop.media = &media;
  desktop.table.add(300, "mutter");
  desktop.table.add(301, "sharer");
  desktop.table.add(302, "sharer", FakeProcessTable::kOtherUser);
  desktop.connect_clients(300, {});
  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{{301, "sharer", true}}));
}

TEST(RunningApps, CandidatesAreFilteredAndTheFirstForAPidWins) {
  FakeDesktop desktop;
  auto& t = desktop.table;
  t.add(kOwn, "kestrova");
  t.add(20, "gedit");
  t.add(21, "obs");   // a window app that is also a catalogue process
  t.add(22, "kap");   // catalogue only: listed under the display name
  t.add(23, "bash");  // neither: not listed
  t.add(24, "zoom", FakeProcessTable::kOtherUser);
  t.add(25, "finder-helper");
  t.add_system_program(26, "onboard");  // the installed on-screen keyboard: protected
  t.add(27, "photos");
  t.add(28, "nautilus");
  t.add(29, "slack", std::nullopt);  // owner unreadable: counts as another user's
  t.add(30, "editor", FakeProcessTable::kOtherUser);
  t.add(31, "onboard");  // a program of the user's calling itself onboard
  t.add(32, "orca", FakeProcessTable::kUser, std::nullopt);
  t.add(33, std::nullopt);  // exited, awaiting its parent
  desktop.add_window_app({20, "Text Editor", "org.gnome.gedit"});
  desktop.add_window_app({21, "OBS Studio (window)", std::nullopt});
  desktop.add_window_app({kOwn, "Kestrova", "com.kestrova.app"});
  desktop.add_window_app({0, "Zero", std::nullopt});
  desktop.add_window_app({-3, "Negative", std::nullopt});
  desktop.add_window_app({25, "Finder", std::nullopt});      // a protected name, chosen by the program
  desktop.add_window_app({27, "Photos", "COM.APPLE.DOCK"});  // a protected id, chosen by the program
  desktop.add_window_app({26, "Keyboard", std::nullopt});
  desktop.add_window_app({28, std::nullopt, std::nullopt});         // no name
  desktop.add_window_app({30, "Their Editor", std::nullopt});       // another user's window
  desktop.add_window_app({20, "Text Editor again", std::nullopt});  // same pid twice
  desktop.add_window_app({31, "Onboard", "onboard"});
  desktop.add_window_app({32, "Orca", "orca"});
  desktop.add_window_app({33, "Ghost", std::nullopt});

  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{{28, "App 28", true},
                                                                 {25, "Finder", true},
                                                                 {22, "Kap", true},
                                                                 {21, "OBS Studio (window)", true},
                                                                 {31, "Onboard", true},
                                                                 {32, "Orca", true},
                                                                 {27, "Photos", true},
                                                                 {20, "Text Editor", true}}));
}

// Only the program file the system vouches for makes a program protected;
// it does, whatever the program's windows or process call themselves.
TEST(RunningApps, ProtectionFollowsTheSystemProgramOnly) {
  FakeDesktop desktop;
  auto& t = desktop.table;
  t.add(40, "zoom", FakeProcessTable::kUser, "orca");  // the installed screen reader, renamed
  t.add(41, "zoom", FakeProcessTable::kUser, "zoom");
  t.add(42, "gedit", FakeProcessTable::kUser, "gedit");
  t.add(43, "xorg");
  desktop.add_window_app({42, "Orca", "orca"});
  desktop.add_window_app({43, "Xorg", std::nullopt});
  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{
                {42, "Orca", true}, {43, "Xorg", true}, {41, "Zoom", true}}));
}

// The assistive tools root installed are protected whatever runs them: a
// screen reader in Python (no trusted program file), its preferences window
// included, a magnifier the system vouches for under a name the catalogue
// does not know. A program with the same names but no such file is listed.
TEST(RunningApps, AssistiveToolsAsInstalledAreProtected) {
  FakeDesktop desktop;
  auto& t = desktop.table;
  t.add(50, "orca");
  t.set_assistive_tool(50, {"Orca Screen Reader", true});
  t.add(51, "onboard");
  t.set_assistive_tool(51, {"Onboard", true});
  t.add(52, "magnifier", FakeProcessTable::kUser, "magnifier");
  t.set_assistive_tool(52, {"Magnifier", false});
  t.add(53, "orca");  // the user's own script called orca
  desktop.add_window_app({50, "Orca Preferences", "orca"});
  desktop.add_window_app({51, "Onboard", "onboard"});
  desktop.add_window_app({52, "Magnifier", std::nullopt});
  desktop.add_window_app({53, "Orca", "orca"});
  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{{53, "Orca", true}}));
}

TEST(RunningApps, SortsByFullyLowercasedNameThenPid) {
  FakeDesktop desktop;
  for (int32_t pid : {40, 41, 42, 43, 44, 45, 46}) desktop.table.add(pid, "app");
  desktop.add_window_app({46, "beta", std::nullopt});
  desktop.add_window_app({45, "\xC3\x89tude", std::nullopt});  // Étude sorts as étude, after every ASCII name
  desktop.add_window_app({44, "Beta", std::nullopt});
  desktop.add_window_app({43, "alpha", std::nullopt});
  desktop.add_window_app({42, "\xC3\xA9tude", std::nullopt});  // étude
  desktop.add_window_app({41, "Zed", std::nullopt});
  desktop.add_window_app({40, "BETA", std::nullopt});
  std::vector<int32_t> order;
  for (const RunningApp& app : list_running_apps(desktop::Snapshot(desktop.platform()))) order.push_back(app.pid);
  EXPECT_EQ(order, (std::vector<int32_t>{43, 40, 44, 46, 41, 42, 45}));
}

TEST(RunningApps, SortKeyLowercasesBeyondAscii) {
  EXPECT_EQ(display_sort_key("\xC3\x89TUDE \xCE\xA3"), "\xC3\xA9tude \xCF\x83");  // ÉTUDE Σ
  EXPECT_EQ(display_sort_key("I\xCC\x87"), "i\xCC\x87");                          // no Turkish rules
}

TEST(RunningApps, JsonKeepsKeyOrderAndHidesTheBundleId) {
  FakeDesktop desktop;
  desktop.table.add(20, "gedit");
  desktop.add_window_app({20, "Text \"Editor\"", "org.gnome.gedit"});
  EXPECT_EQ(running_apps_result(desktop.platform()).dump(), R"([{"pid":20,"name":"Text \"Editor\"","closable":true}])");
  FakeDesktop empty;
  EXPECT_EQ(running_apps_result(empty.platform()).dump(), "[]");
}

TEST(RunningApps, InvalidUtf8NamesAreRepairedBeforeJson) {
  FakeDesktop desktop;
  desktop.table.add(20, "app");
  desktop.add_window_app({20, std::string("Bad\xff"), std::nullopt});
  EXPECT_EQ(running_apps_result(desktop.platform()).dump(),
            "[{\"pid\":20,\"name\":\"Bad\xEF\xBF\xBD\",\"closable\":true}]");
}

// On Wayland every program on the screen is a client of the compositor; the
// client rule decides which are applications and under which name.
TEST(RunningApps, CompositorClientsAreListedByTheClientRule) {
  const std::string apps_slice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
  FakeDesktop desktop;
  auto& t = desktop.table;
  t.add(kOwn, "kestrova");
  t.add(40, "sway", FakeProcessTable::kUser, "sway");                               // the compositor
  t.add(41, "gnome-text-edit", FakeProcessTable::kUser, "gnome-text-editor");       // from a terminal
  t.add(42, "xdg-desktop-por", FakeProcessTable::kUser, "xdg-desktop-portal-gtk");  // a desktop part
  t.add(43, "gnome-text-edit");                                                     // a copy in the home folder
  t.add(44, "python3");                                                             // python3 ~/overlay.py
  t.add(45, "orca", FakeProcessTable::kUser, "orca");                               // protected
  t.add(46, "weather", FakeProcessTable::kUser, "gnome-weather");                   // in a listed unit
  t.add(47, "weather-helper");                                                      // the same unit
  t.add(48, "other", FakeProcessTable::kOtherUser);
  t.add(49, "notes");  // a user entry with NoDisplay names a unit...
  // System programs the session did not start: the user's, whatever file.
  t.add(50, "zenity", FakeProcessTable::kUser, "zenity");  // zenity --info
  t.add(51, "sleep", FakeProcessTable::kUser, "sleep");    // exec'd, keeping the connection
  t.add(52, "Xwayland", FakeProcessTable::kUser, "Xwayland");
  t.set_parent(52, 40);                              // the compositor's own X server
  t.add(54, "gdb", FakeProcessTable::kUser, "gdb");  // a unit of the session running a debugger
  desktop.start_by_session(42, "D-Bus service org.freedesktop.impl.portal.desktop.gtk");
  desktop.start_by_session(54, "unit debug.service");
  desktop.install_system_entry("gnome-text-editor", "Text Editor");
  desktop.install_system_entry("orca", "Orca");
  desktop.install_entry("org.gnome.Weather", "Weather");
  desktop.put_in_cgroup(46, apps_slice + "app-gnome-org.gnome.Weather-46.scope");
  desktop.put_in_cgroup(47, apps_slice + "app-gnome-org.gnome.Weather-46.scope");
  desktop.put_in_cgroup(49, apps_slice + "app-gnome-org.example.Notes-49.scope");  // ...no shown entry
  desktop.connect_clients(40, {kOwn, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 54});

  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{{54, "gdb", true},
                                                                 {43, "gnome-text-edit", true},
                                                                 {49, "notes", true},
                                                                 {44, "python3", true},
                                                                 {51, "sleep", true},
                                                                 {41, "Text Editor", true},
                                                                 {46, "Weather", true},
                                                                 {50, "zenity", true}}));

  // Outside a Wayland session the clients are not asked.
  FakeDesktop x11;
  x11.table.add(43, "gnome-text-edit");
  EXPECT_TRUE(list_running_apps(desktop::Snapshot(x11.platform())).empty());
}

// The display server names every client, with a window or without, and each
// is judged by the same rule as the compositor's; the application's own web
// view processes never are, told by their parent and their program file.
TEST(RunningApps, DisplayClientsAreListedByTheClientRule) {
  FakeDesktop desktop;
  auto& t = desktop.table;
  t.add(kOwn, "kestrova");
  t.add(60, "openbox", FakeProcessTable::kUser, "openbox");                    // the window manager
  t.add(61, "python3");                                                        // a windowless screen reader
  t.add(62, "zenity-dialog");                                                  // a dialog of the user's program
  t.add(63, "gnome-text-edit", FakeProcessTable::kUser, "gnome-text-editor");  // with a window: listed once
  t.add(64, "WebKitWebProces", FakeProcessTable::kUser, "WebKitWebProcess");   // the web view's own
  t.set_parent(64, kOwn);
  t.add(65, "WebKitWebProces", FakeProcessTable::kUser, "WebKitWebProcess");  // another's: the user's program
  t.set_parent(65, 61);
  t.add(66, "WebKitWebProces");  // a copy under that name, started by us or not
  t.set_parent(66, kOwn);
  t.add(67, "other", FakeProcessTable::kOtherUser);
  desktop.install_system_entry("gnome-text-editor", "Text Editor");
  desktop.add_window_app({63, "Text Editor", std::nullopt});
  desktop.connect_display_clients({kOwn, 60, 61, 62, 63, 64, 65, 66, 67});

  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{{61, "python3", true},
                                                                 {63, "Text Editor", true},
                                                                 {65, "WebKitWebProces", true},
                                                                 {66, "WebKitWebProces", true},
                                                                 {62, "zenity-dialog", true}}));

  // Ours: this process, and the web view's helpers it started, by their
  // trusted file; no name, copy or other child of ours is.
  const desktop::Snapshot snapshot(desktop.platform());
  t.add(68, "xdg-open", FakeProcessTable::kUser, "xdg-open");
  t.set_parent(68, kOwn);
  EXPECT_TRUE(is_own_process(snapshot, kOwn));
  EXPECT_TRUE(is_own_process(snapshot, 64));
  EXPECT_FALSE(is_own_process(snapshot, 65));
  EXPECT_FALSE(is_own_process(snapshot, 66));
  EXPECT_FALSE(is_own_process(snapshot, 68));
  EXPECT_FALSE(is_own_process(snapshot, 0));
}

}  // namespace
}  // namespace kestrova::running_apps
