// The readers of what the desktop runs or allows beside the test, against
// the real things: the session's dconf through GSettings, the session bus's
// daemon, desktop entries in a folder, a tree as sway 1.7 answers it. Run
// inside scripts/desktop-session (its private bus and dconf).

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "adapters/linux/gdbus_session_bus.h"
#include "adapters/linux/gsettings_shell_extensions.h"
#include "adapters/linux/sway_ipc_window.h"
#include "adapters/linux/user_entry_grants.h"

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;

// Looks only at whether the variable is set, not whether a bus answers. The tests that write
// settings or start a name owner skip without it.
bool has_session_bus() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

// The shell's settings as the user's dconf holds them; a user extension is
// one the administrator did not install, wherever the user put it.
TEST(ShellExtensionsReader, ReadsTheUsersEnabledExtensionsAndWhetherTheyAreLocked) {
  if (!has_session_bus()) GTEST_SKIP() << "needs scripts/desktop-session";
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // Looked up first because g_settings_new ends the whole process when a schema is not installed,
  // where a skip is wanted. TRUE also searches the parent sources.
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE) : nullptr;
  if (schema == nullptr) GTEST_SKIP() << "GNOME Shell's settings are not installed";
  // The lookup returned a reference of its own; only the schema's existence mattered.
  g_settings_schema_unref(schema);

  // The per-user folder where GNOME Shell looks for extensions, so this one counts as the user's
  // and not the administrator's.
  const fs::path extension = fs::path(g_get_user_data_dir()) / "gnome-shell/extensions/notes@example.com";
  fs::create_directories(extension);
  std::ofstream(extension / "metadata.json") << R"({"uuid": "notes@example.com", "shell-version": ["43"]})";

  GSettings* settings = g_settings_new("org.gnome.shell");
  // The closing nullptr ends the list for g_settings_set_strv and is not an entry.
  const std::array<const gchar*, 2> enabled = {"notes@example.com", nullptr};
  // The setters return FALSE when a key is not writable, so a locked key stops the test here
  // instead of showing up as a wrong reading below.
  ASSERT_TRUE(g_settings_set_strv(settings, "enabled-extensions", enabled.data()));
  ASSERT_TRUE(g_settings_set_boolean(settings, "disable-user-extensions", FALSE));
  ASSERT_TRUE(g_settings_set_boolean(settings, "development-tools", TRUE));
  // GSettings hands writes to dconf asynchronously; this waits until they are done, so the reader
  // cannot see the old values.
  g_settings_sync();

  const std::optional<ports::ShellExtensionSettings> read = GsettingsShellExtensions().settings();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->user_extensions, (std::vector<std::string>{"notes@example.com"}));
  EXPECT_FALSE(read->user_extensions_disabled);
  EXPECT_TRUE(read->user_extensions_writable) << "no system lock in a fresh session";
  EXPECT_TRUE(read->development_tools);
  EXPECT_TRUE(read->development_tools_writable);

  // Switched off by the user: still the user's to switch on again.
  ASSERT_TRUE(g_settings_set_boolean(settings, "disable-user-extensions", TRUE));
  g_settings_sync();
  // A new reader after the sync. Only the disabled flag should have changed: being switched off
  // must not be taken for being locked.
  const std::optional<ports::ShellExtensionSettings> off = GsettingsShellExtensions().settings();
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->user_extensions_disabled);
  EXPECT_TRUE(off->user_extensions_writable);

  // Resetting drops the user's values and brings the defaults back, so later tests on the same
  // dconf do not inherit them. The sync makes sure the resets are written before the process can
  // exit.
  g_settings_reset(settings, "enabled-extensions");
  g_settings_reset(settings, "disable-user-extensions");
  g_settings_reset(settings, "development-tools");
  g_settings_sync();
  g_object_unref(settings);
  fs::remove_all(extension);
}

// Who owns a name, as the bus daemon tells it from the owner's socket: a
// script of the user's holding org.gnome.Screenshot.
TEST(SessionBusReader, NamesTheProcessOwningAName) {
  if (!has_session_bus()) GTEST_SKIP() << "needs scripts/desktop-session";
  // The pipe carries the child's standard output, so the parent can wait for its "ready" line
  // instead of sleeping.
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execl("/usr/bin/python3", "python3", BUS_NAME_OWNER, "org.gnome.Screenshot", nullptr);
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's copy of the write end is closed by now, so a child that dies without printing
  // gives end of file and a failed assertion, not a read that blocks forever.
  FILE* from_child = ::fdopen(out[0], "r");
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, from_child), nullptr);
  EXPECT_STREQ(line, "ready\n");

  // The first name has no owner and must be left out of the answer, not returned with an empty
  // pid. The second must map to child, since exec keeps the pid that fork returned.
  constexpr std::array<std::string_view, 2> names = {"org.example.NobodyOwnsThis", "org.gnome.Screenshot"};
  const Result<std::vector<ports::BusNameOwner>> owners = GdbusSessionBus().owners_of(names);
  ASSERT_TRUE(owners) << owners.error();
  EXPECT_EQ(*owners, (std::vector<ports::BusNameOwner>{{"org.gnome.Screenshot", child}}));

  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  // Closes out[0] too, which the stream took over in fdopen.
  std::fclose(from_child);
}

// Four files: two that name restricted interfaces, one of them in a subfolder, one valid entry
// without the key, and one that cannot be parsed. Only the first two may come back, and the broken
// one must not stop the search.
TEST(UserEntryGrants, FindsTheUsersEntriesNamingRestrictedInterfaces) {
  // The pid in the name keeps runs at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("kestrova-grants-" + std::to_string(::getpid()));
  fs::create_directories(folder / "sub");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // search starts.
  std::ofstream(folder / "shot.desktop")
      << "[Desktop Entry]\nType=Application\nName=Shot\nExec=/home/u/shot\n"
         "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2;org.kde.kwin.Screenshot\n";
  std::ofstream(folder / "sub/deep.desktop")
      << "[Desktop Entry]\nType=Application\nName=Deep\nExec=deep\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
  std::ofstream(folder / "plain.desktop") << "[Desktop Entry]\nType=Application\nName=Plain\nExec=plain\n";
  std::ofstream(folder / "broken.desktop") << "not a key file \x01\n";
  std::vector<ports::EntryGrant> grants = find_user_entry_grants(folder.string());
  // Directory order is not fixed, so the grants are sorted by path: "shot.desktop" comes before
  // "sub/deep.desktop".
  std::sort(grants.begin(), grants.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // The value is split at the semicolon and keeps its order, giving two interfaces for the first
  // entry.
  EXPECT_EQ(grants, (std::vector<ports::EntryGrant>{
                        {(folder / "shot.desktop").string(), {"org.kde.KWin.ScreenShot2", "org.kde.kwin.Screenshot"}},
                        {(folder / "sub/deep.desktop").string(), {"org.kde.KWin.ScreenShot2"}}}));
  // A folder that does not exist gives an empty list, not an error.
  EXPECT_TRUE(find_user_entry_grants((folder / "missing").string()).empty());
  fs::remove_all(folder);
}

// sway 1.7's tree: the application's window found by its pid, wherever it
// is (the scratchpad's floating nodes included); no opacity is told.
TEST(SwayTree, FindsTheApplicationsWindowAndReadsItsState) {
  // Pid 471 has two windows, a tiled one of 1600 by 1000 and a floating one of 300 by 200. Pid 900
  // has one, among the floating nodes of the scratchpad, and it alone carries an opacity.
  constexpr std::string_view tree = R"({"id":1,"type":"root","nodes":[
    {"id":2,"type":"output","nodes":[{"id":3,"type":"workspace","nodes":[
      {"id":5,"type":"con","pid":471,"fullscreen_mode":1,"visible":true,"focused":true,
       "rect":{"x":0,"y":0,"width":1600,"height":1000},"nodes":[],"floating_nodes":[]}],
      "floating_nodes":[{"id":6,"type":"floating_con","pid":471,"fullscreen_mode":0,"visible":true,
       "focused":false,"rect":{"width":300,"height":200},"nodes":[]}]}]},
    {"id":7,"type":"output","name":"__i3","nodes":[{"id":8,"type":"workspace","name":"__i3_scratch",
      "floating_nodes":[{"id":9,"type":"floating_con","pid":900,"fullscreen_mode":0,"visible":false,
       "focused":false,"opacity":0.5,"rect":{"width":800,"height":750}}]}]}]})";
  const auto own = window_in_sway_tree(tree, 471);
  ASSERT_TRUE(own);
  // 1,600,000 pixels against 60,000 picks the tiled window, so fullscreen_mode 1 reads as true;
  // the floating one would have given false. The absent opacity stays nullopt and is not taken for
  // 1.
  EXPECT_EQ(*own, (ports::CompositorWindowState{true, std::nullopt, true, true})) << "the largest window is the test's";
  const auto hidden = window_in_sway_tree(tree, 900);
  ASSERT_TRUE(hidden);
  EXPECT_EQ(*hidden, (ports::CompositorWindowState{false, 0.5, false, false}));
  // Two levels of result: a readable tree without the pid gives a value holding nullopt, while
  // text that is not JSON gives no value at all. A caller can so tell "no window" from "no
  // answer".
  EXPECT_EQ(*window_in_sway_tree(tree, 1234), std::nullopt);
  EXPECT_FALSE(window_in_sway_tree("{not json", 471));
}

}  // namespace
}  // namespace kestrova::linux_platform
