/*
 * Checks compositor_code_refusal, which reads a Snapshot and returns the reason to refuse entry or
 * nothing, and compositor_window_fault, which words how the compositor shows the test window. The
 * GNOME Shell cases start from settings that are locked off and change what the case is about. A
 * running GNOME Shell or KWin is a fake process with a system program name. Texts are compared
 * whole, so wording, order and separators must stay as they are here.
 */
#include <gtest/gtest.h>

#include "environment/compositor_code.h"
#include "fakes/fake_desktop.h"
#include "helpers/case_name.h"

namespace kestrova::environment {
namespace {

using fakes::FakeDesktop;
using fakes::FakeProcessTable;

// These endings are written out here and not taken from the code under test, so a changed wording
// there fails the test.
constexpr char kExtensionsOpen[] =
    "user extensions are not locked off by the administrator (org.gnome.shell disable-user-extensions)";
constexpr char kLookingGlassOpen[] =
    "Looking Glass is not locked off by the administrator (org.gnome.shell development-tools)";

// The baseline that is not refused: both features are off and the user cannot write either
// setting. Off alone is not enough, since making just one of the settings writable already leads
// to a refusal below.
ports::ShellExtensionSettings locked_off() {
  ports::ShellExtensionSettings settings;
  settings.user_extensions_disabled = true;
  settings.user_extensions_writable = false;
  settings.development_tools = false;
  settings.development_tools_writable = false;
  return settings;
}

struct ShellCase {
  std::string name;
  ports::ShellExtensionSettings settings;
  // When false the settings are still put in place, but no gnome-shell process exists.
  bool shell_running;
  // The whole expected text, or nothing when entry is not refused.
  std::optional<std::string> refusal;
};

class GnomeShellRule : public ::testing::TestWithParam<ShellCase> {};

TEST_P(GnomeShellRule, RefusesWhatTheShellWouldRunOfTheUsers) {
  const ShellCase& c = GetParam();
  FakeDesktop desktop;
  // The last argument is the program name the system gives for the process. The process name alone
  // would not do, as the copy in OnlyTheSystemsGnomeShellCountsAsTheShell shows.
  if (c.shell_running) desktop.table.add(30, "gnome-shell", FakeProcessTable::kUser, "gnome-shell");
  desktop.set_shell_extensions(c.settings);
  EXPECT_EQ(compositor_code_refusal(desktop::Snapshot(desktop.platform())), c.refusal);
}

// Builds one case by applying the change to a fresh copy of the baseline, so no case sees
// another's changes. The parameter type of the std::function fixes what auto& means in the lambdas
// below.
ShellCase with(std::string name, std::function<void(ports::ShellExtensionSettings&)> change, bool running,
               std::optional<std::string> refusal) {
  ports::ShellExtensionSettings settings = locked_off();
  change(settings);
  return {std::move(name), settings, running, std::move(refusal)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, GnomeShellRule,
    ::testing::Values(with(
                          "all_locked_off", [](auto&) {}, true, std::nullopt),
                      // Disabled, but the user may switch them back on during the test.
                      with(
                          "extensions_off_but_not_locked", [](auto& s) { s.user_extensions_writable = true; }, true,
                          std::string("compositor-code: ") + kExtensionsOpen),
                      with(
                          "user_extension_enabled",
                          [](auto& s) {
                            // The setting stays unwritable here, yet the text about the missing
                            // lock follows the list: extensions that are switched on are not
                            // locked off. The ids are joined with a comma, and a semicolon parts
                            // them from that text.
                            s.user_extensions_disabled = false;
                            s.user_extensions = {"notes@example.com", "overlay@example.com"};
                          },
                          true,
                          std::string("compositor-code: GNOME Shell runs the user's extensions notes@example.com, "
                                      "overlay@example.com; ") +
                              kExtensionsOpen),
                      // Locked off by the administrator: the list names nothing that loads.
                      with(
                          "user_extension_listed_but_locked_off",
                          [](auto& s) { s.user_extensions = {"notes@example.com"}; }, true, std::nullopt),
                      with(
                          "looking_glass_on", [](auto& s) { s.development_tools = true; }, true,
                          std::string("compositor-code: ") + kLookingGlassOpen),
                      with(
                          "looking_glass_off_not_locked", [](auto& s) { s.development_tools_writable = true; }, true,
                          std::string("compositor-code: ") + kLookingGlassOpen),
                      // No GNOME Shell: mutter alone, sway and the rest load no extension.
                      with(
                          "no_shell_running",
                          [](auto& s) {
                            // Extensions are on and one is listed, which is refused while the
                            // shell runs; without the process the settings are not held against
                            // the session.
                            s.user_extensions_disabled = false;
                            s.user_extensions = {"notes@example.com"};
                          },
                          false, std::nullopt)),
    helpers::name_from(&ShellCase::name));

TEST(GnomeShellRule, OnlyTheSystemsGnomeShellCountsAsTheShell) {
  FakeDesktop desktop;
  desktop.table.add(30, "gnome-shell");                                               // a copy of the user's
  desktop.table.add(31, "gnome-shell", FakeProcessTable::kOtherUser, "gnome-shell");  // the login screen's
  ports::ShellExtensionSettings open;
  open.user_extensions = {"notes@example.com"};
  desktop.set_shell_extensions(open);
  // Each process meets one condition only: 30 is the user's but has no system program name, 31 has
  // the program name but another owner. Both conditions are needed before the settings count.
  EXPECT_EQ(compositor_code_refusal(desktop::Snapshot(desktop.platform())), std::nullopt);
}

TEST(KWinEntryGrants, TheUsersEntriesOpeningRestrictedInterfacesRefuseEntryUnderKWin) {
  FakeDesktop desktop;
  desktop.add_entry_grant({"/home/u/.local/share/applications/shot.desktop", {"org.kde.KWin.ScreenShot2"}});
  EXPECT_EQ(compositor_code_refusal(desktop::Snapshot(desktop.platform())), std::nullopt) << "no KWin running";
  // The check after this builds a new Snapshot, since one taken earlier would not know process 30.
  // The grant is the same in both checks, so KWin's presence alone turns no refusal into one.
  desktop.table.add(30, "kwin_wayland", FakeProcessTable::kUser, "kwin_wayland");
  EXPECT_EQ(compositor_code_refusal(desktop::Snapshot(desktop.platform())),
            "screenshot-access: the user's desktop entry /home/u/.local/share/applications/shot.desktop opens "
            "org.kde.KWin.ScreenShot2 to the program it names");
}

TEST(CompositorWindowFault, NamesEachWayTheWindowIsNotShownWhole) {
  EXPECT_EQ(compositor_window_fault({true, 1.0, true, false}), std::nullopt) << "focus is the focus watch's";
  EXPECT_EQ(compositor_window_fault({true, std::nullopt, true, true}), std::nullopt) << "not told, no fault";
  // An opacity below one is a fault by itself and is written with two decimals, so 0.5 reads 0.50.
  EXPECT_EQ(compositor_window_fault({true, 0.5, true, true}),
            "the compositor shows the test window translucent (opacity 0.50)");
  // 0.999 reads 0.99 and not 1.00: the value is cut, not rounded, as a rounded one would call a
  // fully opaque window translucent. Several faults are joined with commas in a fixed order.
  EXPECT_EQ(compositor_window_fault({false, 0.999, false, true}),
            "the compositor shows the test window hidden, not full screen, translucent (opacity 0.99)");
}

}  // namespace
}  // namespace kestrova::environment
