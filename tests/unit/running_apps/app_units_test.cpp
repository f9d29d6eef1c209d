#include <gtest/gtest.h>

#include <chrono>

#include "fakes/fake_desktop.h"
#include "running_apps/app_closing.h"
#include "running_apps/app_units.h"
#include "running_apps/running_apps.h"

namespace kestrova::running_apps {
namespace {

using namespace std::chrono_literals;
using fakes::FakeDesktop;
using fakes::FakeProcessTable;
using fakes::SignalRecord;
constexpr int32_t kOwn = FakeProcessTable::kOwnPid;
constexpr ClosingTimes kFast{60ms, 10ms, 120ms, 50ms};

const std::string kApps = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

std::vector<std::tuple<int32_t, std::string, bool>> summary(const std::vector<RunningApp>& apps) {
  std::vector<std::tuple<int32_t, std::string, bool>> out;
  for (const RunningApp& app : apps) out.emplace_back(app.pid, app.name, app.closable);
  return out;
}

// A desktop where the shell started applications in units of their own:
// text editor (two processes), a browser whose launcher left the dash
// unescaped, a settings helper hidden from the user, a unit with no installed
// application, a terminal tab, this application itself, and an Xwayland
// client that also shows a window.
void populate(FakeDesktop& desktop) {
  auto& t = desktop.table;
  desktop.install_entry("org.gnome.TextEditor", "Text Editor");
  desktop.install_entry("google-chrome", "Google Chrome");
  desktop.install_entry("org.gnome.Calculator", "Calculator");
  desktop.install_entry("com.kestrova.app", "Kestrova");
  t.add(kOwn, "kestrova");
  desktop.put_in_cgroup(kOwn, kApps + "app-gnome-com.kestrova.app-500.scope");
  t.add(501, "WebKitWebProces");  // ours, in our unit
  desktop.put_in_cgroup(501, kApps + "app-gnome-com.kestrova.app-500.scope");
  t.add(40, "gnome-text-edit");
  t.add(41, "gnome-text-edit");
  desktop.put_in_cgroup(41, kApps + "app-gnome-org.gnome.TextEditor-40.scope");
  desktop.put_in_cgroup(40, kApps + "app-gnome-org.gnome.TextEditor-40.scope");
  t.add(42, "helper", FakeProcessTable::kOtherUser);  // another user's process in that unit
  desktop.put_in_cgroup(42, kApps + "app-gnome-org.gnome.TextEditor-40.scope");
  t.add(50, "chrome");
  desktop.put_in_cgroup(50, kApps + "app-gnome-google-chrome-50.scope/tab");
  t.add(60, "gnome-control-c");  // installed, but not shown: no entry answers
  desktop.put_in_cgroup(60, kApps + "app-gnome-gnome\\x2dcontrol\\x2dcenter-60.scope");
  t.add(70, "bash");
  desktop.put_in_cgroup(70, kApps + "vte-spawn-5d6f1c2a-3e4b-4c5d-8e9f-0a1b2c3d4e5f.scope");
  t.add(80, "xterm-launcher");
  t.add(81, "xcalc");
  desktop.put_in_cgroup(80, kApps + "app-gnome-org.gnome.Calculator-80.scope");
  desktop.put_in_cgroup(81, kApps + "app-gnome-org.gnome.Calculator-80.scope");
  desktop.add_window_app({81, "Calculator (X11)", std::nullopt});
}

TEST(AppUnits, ListsOneEntryPerApplicationUnitUnderTheDesktopsName) {
  FakeDesktop desktop;
  populate(desktop);
  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{
                {81, "Calculator (X11)", true}, {50, "Google Chrome", true}, {40, "Text Editor", true}}));
}

TEST(AppUnits, ReadingTheHierarchyWholeListsWhatAskingEachProcessLists) {
  FakeDesktop one_by_one;
  populate(one_by_one);
  FakeDesktop whole;
  populate(whole);
  whole.make_hierarchy_readable();
  const std::vector<int32_t> none;
  const std::vector<int32_t> preferred{41};
  for (const std::vector<int32_t>* pids : {&none, &preferred}) {
    EXPECT_EQ(unit_app_candidates(desktop::Snapshot(whole.platform()), kOwn, *pids),
              unit_app_candidates(desktop::Snapshot(one_by_one.platform()), kOwn, *pids));
  }
  EXPECT_EQ(list_running_apps(desktop::Snapshot(whole.platform())),
            list_running_apps(desktop::Snapshot(one_by_one.platform())));
  EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(whole.platform()))),
            (std::vector<std::tuple<int32_t, std::string, bool>>{
                {81, "Calculator (X11)", true}, {50, "Google Chrome", true}, {40, "Text Editor", true}}));
}

TEST(AppUnits, ClosingEndsTheProcessesOfTheUnitAndNoOthers) {
  FakeDesktop desktop;
  populate(desktop);
  desktop.refuse_to_quit(41);
  close_app_with_grace(desktop.platform(), 40, kFast);
  // Both processes of the editor's unit are asked, the one that stays is
  // forced; the other user's process, the terminal and this application's
  // unit are never touched.
  EXPECT_EQ(desktop.records(), (std::vector<SignalRecord>{{'t', 40}, {'t', 41}, {'k', 41}}));
  EXPECT_TRUE(desktop.table.has(42));

  // A process of this application's own unit is never closed as a unit.
  force_terminate_app(desktop.platform(), 501);
  EXPECT_EQ(desktop.records().back(), (SignalRecord{'k', 501}));
  EXPECT_TRUE(desktop.table.has(kOwn));
}

TEST(AppUnits, CloseAppsWaitsUntilTheApplicationIsGone) {
  FakeDesktop desktop;
  populate(desktop);
  const std::vector<RunningApp> left = close_apps_and_wait(desktop.platform(), {50, 40}, false, kFast);
  EXPECT_EQ(summary(left), (std::vector<std::tuple<int32_t, std::string, bool>>{{81, "Calculator (X11)", true}}));
  EXPECT_FALSE(desktop.table.has(41));
}

// Wherever in its unit a process goes, it stays that application: sub-groups
// of any name (a scope of its own, a group named like another unit) are the
// application's. A process that leaves for a group of no application is no
// longer the unit's; the unit is listed while anything of it runs.
TEST(AppUnits, ProcessesMovedWithinTheirUnitStayTheApplication) {
  const std::string editor = kApps + "app-gnome-org.gnome.TextEditor-40.scope";
  struct Case {
    std::string moved_to;  // where process 40 now runs; 41 stays in the unit
    std::vector<std::tuple<int32_t, std::string, bool>> listed;
  };
  const std::vector<Case> cases = {
      {editor + "/x.scope", {{40, "Text Editor", true}}},
      {editor + "/tab", {{40, "Text Editor", true}}},
      {editor + "/session-9.scope/deeper", {{40, "Text Editor", true}}},
      {editor + "/app-gnome-org.gnome.Calculator-80.scope", {{40, "Text Editor", true}}},
      {editor + "/x.scope/app-gnome-org.gnome.Calculator-80.scope", {{40, "Text Editor", true}}},
      // Left the unit: what stays of it is still the editor.
      {kApps + "vte-spawn-1.scope", {{41, "Text Editor", true}}},
      {kApps + "stray", {{41, "Text Editor", true}}},
      {kApps + "app-gnome-org.gnome.Calculator-80.scope", {{40, "Calculator", true}, {41, "Text Editor", true}}},
  };
  for (const bool whole : {false, true}) {
    for (const Case& c : cases) {
      FakeDesktop desktop;
      desktop.install_entry("org.gnome.TextEditor", "Text Editor");
      desktop.install_entry("org.gnome.Calculator", "Calculator");
      if (whole) desktop.make_hierarchy_readable();
      desktop.table.add(kOwn, "kestrova");
      desktop.table.add(40, "gnome-text-edit");
      desktop.table.add(41, "gnome-text-edit");
      desktop.put_in_cgroup(40, c.moved_to);
      desktop.put_in_cgroup(41, editor + "/y.scope");
      EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))), c.listed)
          << c.moved_to << (whole ? " (whole)" : "");
    }
  }
}

// Protected software in a unit stands for nothing: the unit is the user's
// application as long as one ordinary process runs in it, listed under such
// a process (lowest pid, or the one with a window), also when the protected
// helper holds the lowest pid or the window; a unit of protected software
// alone is no application. On Wayland the unit's ordinary client is then not
// listed a second time, by its own name.
TEST(AppUnits, AProtectedHelperInAUnitNeitherHidesNorStandsForIt) {
  const std::string editor = kApps + "app-gnome-org.gnome.TextEditor-40.scope";
  const std::string keyboard = kApps + "app-gnome-org.onboard.Onboard-90.scope";
  for (const bool wayland : {false, true}) {
    FakeDesktop desktop;
    desktop.install_entry("org.gnome.TextEditor", "Text Editor");
    desktop.install_entry("org.onboard.Onboard", "Onboard");
    desktop.table.add(kOwn, "kestrova");
    desktop.table.add_system_program(30, "onboard");  // lowest pid of the editor's unit
    desktop.put_in_cgroup(30, editor);
    desktop.table.add(40, "gnome-text-edit");
    desktop.put_in_cgroup(40, editor + "/x.scope");
    desktop.table.add(41, "gnome-text-edit");
    desktop.put_in_cgroup(41, editor);
    desktop.table.add_system_program(90, "onboard");  // a unit of its own
    desktop.put_in_cgroup(90, keyboard);
    if (wayland) {
      desktop.connect_clients(std::nullopt, {30, 41, 90});
    } else {
      desktop.add_window_app({30, "Onboard", std::nullopt});
    }
    EXPECT_EQ(summary(list_running_apps(desktop::Snapshot(desktop.platform()))),
              (std::vector<std::tuple<int32_t, std::string, bool>>{{40, "Text Editor", true}}))
        << (wayland ? "wayland" : "x11");
    EXPECT_EQ(summary(unit_app_candidates(desktop::Snapshot(desktop.platform()), kOwn, {30, 41})),
              (std::vector<std::tuple<int32_t, std::string, bool>>{{41, "Text Editor", true}}));

    // Closing the unit leaves the protected helper running.
    close_app_with_grace(desktop.platform(), 40, kFast);
    EXPECT_TRUE(desktop.table.has(30));
    EXPECT_FALSE(desktop.table.has(40));
    EXPECT_FALSE(desktop.table.has(41));
  }
}

}  // namespace
}  // namespace kestrova::running_apps
