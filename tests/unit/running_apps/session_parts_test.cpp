#include <gtest/gtest.h>

#include "desktop/snapshot.h"
#include "fakes/fake_desktop.h"
#include "running_apps/session_parts.h"

namespace kestrova::running_apps {
namespace {

using fakes::FakeDesktop;
using fakes::FakeProcessTable;

struct PartCase {
  std::string label;
  int32_t pid;
  bool part;
};

// Only what the session started is a part of the desktop: the service
// manager's or the bus's word for it, or the compositor's own helper. Neither
// a trusted file nor being a child of a part is enough.
TEST(SessionParts, OnlyWhatTheSessionStartedFromRootsDefinitions) {
  FakeDesktop desktop;
  auto& t = desktop.table;
  const int32_t compositor = 40;
  t.add(compositor, "sway", FakeProcessTable::kUser, "sway");
  t.add(41, "Xwayland", FakeProcessTable::kUser, "Xwayland");
  t.set_parent(41, compositor);
  t.add(42, "swaybg", FakeProcessTable::kUser, "swaybg");
  t.set_parent(42, compositor);
  t.add(43, "zenity", FakeProcessTable::kUser, "zenity");  // swaymsg exec zenity: the compositor's child
  t.set_parent(43, compositor);
  t.add(44, "Xwayland");  // a copy of the user's, started by the compositor
  t.set_parent(44, compositor);
  t.add(45, "gnome-terminal-", FakeProcessTable::kUser, "gnome-terminal-server");
  t.add(46, "zenity", FakeProcessTable::kUser, "zenity");  // from the terminal
  t.set_parent(46, 45);
  desktop.start_by_session(45, "D-Bus service org.gnome.Terminal");
  // KDE: the wrapper holds the socket, kwin_wayland is its child and the
  // parent of Xwayland.
  t.add(50, "kwin_wayland_wr", FakeProcessTable::kUser, "kwin_wayland_wrapper");
  t.add(51, "kwin_wayland", FakeProcessTable::kUser, "kwin_wayland");
  t.set_parent(51, 50);
  t.add(52, "Xwayland", FakeProcessTable::kUser, "Xwayland");
  t.set_parent(52, 51);
  t.add(53, "notes", FakeProcessTable::kUser, "notes");  // a program of the user's calling itself kwin_wayland
  t.set_parent(53, 50);
  t.add(54, "Xwayland", FakeProcessTable::kUser, "Xwayland");
  t.set_parent(54, 53);

  const desktop::Snapshot snapshot(desktop.platform());
  const std::vector<PartCase> cases = {
      {"the compositor's X server", 41, true},
      {"sway's wallpaper", 42, true},
      {"a dialog the compositor was told to start", 43, false},
      {"a copy of Xwayland the compositor started", 44, false},
      {"a terminal the bus started", 45, true},
      {"the terminal's child", 46, false},
  };
  for (const PartCase& c : cases) EXPECT_EQ(is_session_part(snapshot, c.pid, compositor), c.part) << c.label;
  EXPECT_TRUE(is_session_part(snapshot, 52, 50)) << "kwin_wayland's X server, under its wrapper";
  EXPECT_FALSE(is_session_part(snapshot, 54, 50)) << "an X server under another child of the wrapper";
  EXPECT_FALSE(is_session_part(snapshot, 41, std::nullopt)) << "no compositor: no helper";
}

}  // namespace
}  // namespace kestrova::running_apps
