// The watch's passes over a fake machine: what is reported, once, in which
// order, what is closed, and when the watch ends.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include "helpers/case_name.h"
#include "watch/environment_watch.h"
#include "watch_fakes.h"

namespace kestrova::watch {
namespace {

using testing::kOwnPid;
using testing::kRoot;
using testing::main_window;
using testing::SentEvent;
using testing::WatchBench;
using testing::window_of;

using Events = std::vector<SentEvent>;

SentEvent event(std::string kind, std::string detail) { return {std::move(kind), std::move(detail), std::nullopt}; }
ports::WorkspaceApp desktop_app(int32_t pid, std::string name) { return {pid, std::move(name), std::nullopt}; }
SentEvent displays(uint32_t count) { return {"displays", std::nullopt, count}; }

TEST(EnvironmentWatch, OnePassChecksInOrderAndReportsEachProcessOnceUnderItsFirstKind) {
  WatchBench bench;
  bench.desktop.table.add(100, "OBS");       // screen share, also a desktop app
  bench.desktop.table.add(101, "manycam");   // virtual camera
  bench.desktop.table.add(102, "gedit");     // started during the test
  bench.desktop.table.add(103, "intruder");  // draws over the window
  bench.desktop.table.add(104, "teamviewer", kRoot);
  bench.desktop.table.add(105, "zoom", kRoot);  // another account's: reported, not closed
  bench.desktop.table.add(106, "slack");
  bench.desktop.set_window_apps({desktop_app(100, "OBS"), desktop_app(102, "Text Editor")});
  bench.windows.windows = std::vector{window_of(100, {10, 10, 500, 500}), window_of(103, {10, 10, 500, 500}),
                                      window_of(102, {10, 10, 500, 500}), main_window()};
  bench.displays.monitors = 2;

  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());

  EXPECT_EQ(bench.take_events(),
            (Events{event("screen-share-app", "OBS Studio"), event("virtual-camera", "ManyCam"),
                    event("screen-share-app", "Zoom (account root)"), event("screen-share-app", "Slack"),
                    event("app-launched", "Text Editor"), event("overlay-window", "intruder"), displays(2),
                    event("remote-access", "TeamViewer")}));
  EXPECT_EQ(bench.closed, (std::vector<int32_t>{100, 101, 106, 102, 103}));
  EXPECT_EQ(bench.raises, 1);
  EXPECT_EQ(bench.desktop.table.readings(), 1) << "one pass reads the process table once";

  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty()) << "nothing is reported twice";
  EXPECT_EQ(bench.closed.size(), 5u);
  EXPECT_EQ(bench.raises, 2) << "the main window is raised again while a window lies over it";
}

// Screen captures as the media graph shows them: a program's is reported
// under its process name and the program closed; the compositor's own
// recorder and an unknown capturer are cut and reported; the desktop's
// remote-desktop service is remote access. Each once; the link is cut in
// every case but remote access.
TEST(EnvironmentWatch, ScreenCapturesAreReportedCutAndTheirProgramsClosed) {
  WatchBench bench;
  testing::FakeScreenCaptures media;
  bench.media = &media;
  bench.desktop.connect_clients(300, {});
  bench.desktop.table.add(300, "mutter", testing::kUser, "mutter");
  bench.desktop.table.add(301, "sharer");
  bench.desktop.table.add(302, "gnome-remote-de", testing::kUser, "gnome-remote-desktop-daemon");
  media.media.clients = {{30, 300}, {31, 301}, {32, 300}, {33, 302}, {34, std::nullopt}};
  media.media.nodes = {{40, 30, "Stream/Output/Video"},
                       {41, 31, "Stream/Input/Video"},
                       {42, 32, "Stream/Input/Video"},
                       {43, 33, "Stream/Input/Video"},
                       {44, 34, "Stream/Input/Video"}};
  media.media.links = {{50, 40, 41}, {51, 40, 42}, {52, 40, 43}, {53, 40, 44}};

  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(),
            (Events{event("screen-share-app", "sharer"), event("screen-share-app", "mutter"),
                    event("screen-share-app", "unknown program"), event("remote-access", "GNOME Remote Desktop")}));
  EXPECT_EQ(bench.closed, (std::vector<int32_t>{301})) << "only the ordinary program is closed";
  EXPECT_EQ(media.removed, (std::vector<uint32_t>{50, 51, 53}));

  // The session manager links the program again: cut again, not reported twice.
  media.media.links.push_back({54, 40, 41});
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty());
  EXPECT_EQ(media.removed.back(), 54u);
}

// One pass over a machine: what is reported, in order, what is closed, and
// how often the main window is raised.
struct OnePassCase {
  std::string what;
  std::function<void(WatchBench&)> machine;
  Events events;
  std::vector<int32_t> closed;
  int raises;
};

class OnePass : public ::testing::TestWithParam<OnePassCase> {};

TEST_P(OnePass, ReportsClosesAndRaises) {
  const OnePassCase& c = GetParam();
  WatchBench bench;
  c.machine(bench);
  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), c.events);
  EXPECT_EQ(bench.closed, c.closed);
  EXPECT_EQ(bench.raises, c.raises);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, OnePass,
    ::testing::Values(
        // Thousands of idle processes started before the tools do not hide them.
        OnePassCase{"tools behind a crowd of processes are seen",
                    [](WatchBench& bench) {
                      for (int32_t pid = 1; pid <= 5000; ++pid) bench.desktop.table.add(pid, "sleep");
                      bench.desktop.table.add(5001, "zoom");
                      bench.desktop.table.add(5002, "anydesk");
                    },
                    {event("screen-share-app", "Zoom"), event("remote-access", "AnyDesk")},
                    {5001},
                    0},
        OnePassCase{"protected and own processes are never reported",
                    [](WatchBench& bench) {
                      bench.desktop.table.add(kOwnPid, "zoom");
                      bench.desktop.table.add(500, "openbox", testing::kUser, "openbox");
                      bench.desktop.table.add(501, "zoom", testing::kUser, "orca");  // the installed screen reader
                      bench.desktop.set_window_apps({desktop_app(500, "Openbox"), desktop_app(kOwnPid, "Kestrova")});
                      bench.windows.windows = std::vector{window_of(500, {10, 10, 500, 500}),
                                                          window_of(501, {10, 10, 500, 500}), main_window()};
                    },
                    {},
                    {},
                    0},
        OnePassCase{"programs calling themselves protected are reported",
                    [](WatchBench& bench) {
                      bench.desktop.table.add(600, "onboard");
                      bench.desktop.table.add(601, "orca");
                      bench.desktop.table.add(602, "ibus-ui-gtk3");
                      bench.desktop.set_window_apps({desktop_app(601, "Orca")});
                      bench.windows.windows = std::vector{window_of(600, {10, 10, 500, 500}),
                                                          window_of(602, {10, 10, 500, 500}), main_window()};
                    },
                    {event("app-launched", "Orca"), event("overlay-window", "onboard"),
                     event("overlay-window", "ibus-ui-gtk3")},
                    {601, 600, 602},
                    1},
        OnePassCase{"a missing window list skips only the overlay check",
                    [](WatchBench& bench) {
                      bench.windows.windows.reset();
                      bench.displays.monitors = 3;
                    },
                    {displays(3)},
                    {},
                    0}),
    helpers::name_from(&OnePassCase::what));

// A program that ends and starts again is a new process, reported and
// closed again: under a new pid, or under its old pid come round again
// (after tens of thousands of forks), told apart by its start time.
struct StartedAgainCase {
  std::string what;
  std::function<void(WatchBench&)> first;
  std::function<void(WatchBench&)> again;
  SentEvent event;
  std::vector<int32_t> closed;
};

class StartedAgain : public ::testing::TestWithParam<StartedAgainCase> {};

TEST_P(StartedAgain, IsReportedAgain) {
  const StartedAgainCase& c = GetParam();
  WatchBench bench;
  c.first(bench);
  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{c.event})) << "the same process once";
  c.again(bench);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{c.event}));
  EXPECT_EQ(bench.closed, c.closed);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartedAgain,
    ::testing::Values(StartedAgainCase{"an application under a new pid",
                                       [](WatchBench& bench) {
                                         bench.desktop.set_window_apps({desktop_app(300, "Calculator")});
                                         bench.desktop.table.add(300, "gnome-calculato");
                                       },
                                       [](WatchBench& bench) {
                                         bench.desktop.table.remove(300);
                                         bench.desktop.table.add(301, "gnome-calculato");
                                         bench.desktop.set_window_apps({desktop_app(301, "Calculator")});
                                       },
                                       event("app-launched", "Calculator"),
                                       {300, 301}},
                      StartedAgainCase{"a program under a reused pid",
                                       [](WatchBench& bench) {
                                         bench.desktop.table.add(400, "zoom", testing::kUser, std::nullopt, 1000);
                                       },
                                       [](WatchBench& bench) {
                                         // ended; the pid handed to a new Zoom
                                         bench.desktop.table.set_start_time(400, 98765);
                                       },
                                       event("screen-share-app", "Zoom"),
                                       {400, 400}}),
    helpers::name_from(&StartedAgainCase::what));

// Sharing software of another account is reported with the account, once
// per process, and never closed: it is not the user's. Protected software is
// not reported whoever runs it.
TEST(EnvironmentWatch, AnotherAccountsSharingSoftwareIsReportedWithItsAccountNotClosed) {
  WatchBench bench;
  bench.desktop.table.add(300, "zoom", kRoot);
  bench.desktop.table.add(301, "obs", 65534);  // an account the user database does not name
  bench.desktop.table.add(302, "zoom", kRoot, "orca");
  bench.desktop.table.add(303, "manycam");
  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(),
            (Events{event("screen-share-app", "Zoom (account root)"),
                    event("screen-share-app", "OBS Studio (account uid 65534)"), event("virtual-camera", "ManyCam")}));
  EXPECT_EQ(bench.closed, (std::vector<int32_t>{303}));

  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty()) << "each process is reported once";

  // Started again under the same pid: a new process, reported anew.
  bench.desktop.table.set_start_time(300, 9);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{event("screen-share-app", "Zoom (account root)")}));
  EXPECT_EQ(bench.closed, (std::vector<int32_t>{303}));
}

// A process seen in an application unit that leaves it is an application
// started anew: reported under the application it left and closed, once,
// whether or not it is listed where it went. Moving within its unit is no
// leaving; neither is ending, or a new process under the same pid.
TEST(EnvironmentWatch, AProcessLeavingItsApplicationUnitIsReportedAsLaunchedAndClosed) {
  const std::string apps = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
  const std::string editor = apps + "app-gnome-org.gnome.TextEditor-200.scope";
  struct Case {
    std::string name;
    std::function<void(fakes::FakeDesktop&)> move;
    bool reported;
  };
  const std::vector<Case> cases = {
      {"into a group of no application", [&](auto& d) { d.put_in_cgroup(201, apps + "stray"); }, true},
      {"into a terminal's scope", [&](auto& d) { d.put_in_cgroup(201, apps + "vte-spawn-3.scope"); }, true},
      {"into this application's unit",
       [&](auto& d) { d.put_in_cgroup(201, apps + "app-gnome-com.kestrova.app-4242.scope/x"); }, true},
      {"into another application's unit",
       [&](auto& d) { d.put_in_cgroup(201, apps + "app-gnome-org.example.Hidden-9.scope"); }, true},
      {"into a scope inside its unit", [&](auto& d) { d.put_in_cgroup(201, editor + "/x.scope"); }, false},
      {"its group unreadable", [&](auto& d) { d.forget_cgroup(201); }, false},
      {"ended",
       [&](auto& d) {
         d.table.remove(201);
         d.forget_cgroup(201);
       },
       false},
      {"a new process under its pid",
       [&](auto& d) {
         d.table.set_start_time(201, 99);
         d.put_in_cgroup(201, apps + "stray");
       },
       false},
      {"protected software",
       [&](auto& d) {
         d.table.set_system_program(201, "orca");
         d.put_in_cgroup(201, apps + "stray");
       },
       false},
  };
  for (const Case& c : cases) {
    WatchBench bench;
    bench.desktop.install_entry("org.gnome.TextEditor", "Text Editor");
    bench.desktop.put_in_cgroup(kOwnPid, apps + "app-gnome-com.kestrova.app-4242.scope");
    bench.desktop.table.add(200, "gnome-text-edit", testing::kUser, std::nullopt, 5);
    bench.desktop.table.add(201, "gnome-text-edit", testing::kUser, std::nullopt, 6);
    bench.desktop.put_in_cgroup(200, editor);
    bench.desktop.put_in_cgroup(201, editor + "/y");
    EnvironmentWatch watch(bench.context(), 1);
    ASSERT_TRUE(watch.run_pass());
    EXPECT_EQ(bench.take_events(), (Events{event("app-launched", "Text Editor")})) << c.name;
    EXPECT_EQ(bench.closed, (std::vector<int32_t>{200})) << c.name;

    c.move(bench.desktop);
    ASSERT_TRUE(watch.run_pass());
    ASSERT_TRUE(watch.run_pass());
    EXPECT_EQ(bench.take_events(), c.reported ? Events{event("app-launched", "Text Editor")} : Events{}) << c.name;
    EXPECT_EQ(bench.closed, c.reported ? (std::vector<int32_t>{200, 201}) : (std::vector<int32_t>{200})) << c.name;
  }
}

// An assistive tool started during the test (Orca with its preferences
// window, here behind the test window) is neither reported nor closed. The
// window an interpreted one lays over the test (Onboard's keyboard; a
// process posing as it is the same to the watch) is told once, under the
// tool's name, and left there: neither closed nor covered by the test
// window. A vouched-for tool's window is the desktop's own.
TEST(EnvironmentWatch, AssistiveToolsAreLeftAloneAndAnInterpretedOnesWindowOverTheTestIsToldOnce) {
  WatchBench bench;
  bench.desktop.table.add(610, "orca");
  bench.desktop.table.set_assistive_tool(610, {"Orca", true});
  bench.desktop.table.add(611, "onboard");
  bench.desktop.table.set_assistive_tool(611, {"Onboard", true});
  bench.desktop.table.add(612, "magnifier", testing::kUser, "magnifier");
  bench.desktop.table.set_assistive_tool(612, {"Zoom", false});
  bench.desktop.set_window_apps(
      {desktop_app(610, "Orca Preferences"), desktop_app(611, "Onboard"), desktop_app(612, "Magnifier")});
  bench.windows.windows = std::vector{window_of(611, {0, 700, 1920, 380}), window_of(612, {0, 0, 800, 600}),
                                      main_window(), window_of(610, {10, 10, 500, 500})};
  bench.windows.windows->back().id = 0x600001;  // Orca's preferences, hidden by the test window
  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{event("assistive-overlay", "Onboard")}));
  EXPECT_TRUE(bench.closed.empty());
  EXPECT_EQ(bench.raises, 0);
  // The hidden window is kept above the test window, at every pass.
  using Kept = std::vector<std::pair<uint64_t, uint64_t>>;
  EXPECT_EQ(bench.windows.kept_above, (Kept{{0x600001, 0x400001}, {0x600001, 0x400001}}));
}

TEST(EnvironmentWatch, AMissingWindowListSkipsOnlyTheOverlayCheck) {
  WatchBench bench;
  bench.windows.windows.reset();
  bench.displays.monitors = 3;
  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{displays(3)}));
  EXPECT_EQ(bench.raises, 0);
}

// Names a program picks - its process name, its window's application name -
// never make it protected.
TEST(EnvironmentWatch, ADisplaySilentForLongerThanAPassIsToldOncePerSilence) {
  using namespace std::chrono_literals;
  WatchBench bench;
  bench.windows.windows = std::vector{main_window()};
  bench.windows.answers_until = 0;
  EnvironmentWatch watch(bench.context(), 1);
  const SentEvent silent{"overlay-window", "display not answering", std::nullopt};

  ASSERT_TRUE(watch.run_pass());
  bench.now += WATCH_INTERVAL;
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty()) << "silent for one pass only";

  bench.now += 1ms;
  bench.desktop.table.add(100, "OBS");
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{event("screen-share-app", "OBS Studio"), silent}))
      << "the other checks go on while the display is silent";
  EXPECT_EQ(bench.closed, (std::vector<int32_t>{100})) << "nothing is closed for the silence";
  for (int pass = 0; pass < 10; ++pass) {
    bench.now += WATCH_INTERVAL;
    ASSERT_TRUE(watch.run_pass());
  }
  EXPECT_TRUE(bench.take_events().empty()) << "one silence is told once";

  bench.windows.answers_until.reset();
  ASSERT_TRUE(watch.run_pass());
  bench.windows.answers_until = 0;
  ASSERT_TRUE(watch.run_pass());
  bench.now += WATCH_INTERVAL + 1ms;
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{silent})) << "a later silence is told again";
}

// The watch's own pace on its monotonic clock: a pass more than three
// periods after the one before means the watch was held up (its process
// stopped, say); the gap is told first in the pass that ends it, with its
// length, once per gap.
TEST(EnvironmentWatch, AGapInItsOwnPassesIsToldOnceItEnds) {
  using namespace std::chrono_literals;
  WatchBench bench;
  EnvironmentWatch watch(bench.context(), 1);
  const auto gap = [](uint64_t ms) { return SentEvent{"watch-gap", std::nullopt, std::nullopt, ms}; };

  ASSERT_TRUE(watch.run_pass());
  bench.now += WATCH_INTERVAL;
  ASSERT_TRUE(watch.run_pass());
  bench.now += WATCH_GAP;  // late, but not more than three periods
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty()) << "a pass slowed by a busy machine is no gap";

  bench.now += 9s;
  bench.desktop.table.add(100, "OBS");  // started while the watch was stopped
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{gap(9000), event("screen-share-app", "OBS Studio")}));
  bench.now += WATCH_INTERVAL;
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty()) << "one gap is told once";

  bench.now += WATCH_GAP + 1ms;
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{gap(6001)})) << "a later gap is told again";

  bench.now += 1h;
  bench.lockdown.active = false;  // the test ended during the gap
  EXPECT_FALSE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty());
}

TEST(EnvironmentWatch, DisplayChangesAreReportedWhenTheCountChanges) {
  WatchBench bench;
  EnvironmentWatch watch(bench.context(), 1);
  // count per pass -> event expected
  const std::vector<std::pair<std::optional<std::size_t>, std::optional<uint32_t>>> steps = {
      {1, std::nullopt},
      {2, 2u},
      {2, std::nullopt},
      {1, 1u},
      {0, std::nullopt},
      {3, 3u},
      // A query that fails (a display held by another client) changes nothing:
      // no "1" and then "3" again.
      {std::nullopt, std::nullopt},
      {3, std::nullopt},
      {std::nullopt, std::nullopt},
      {2, 2u}};
  for (const auto& [monitors, expected] : steps) {
    bench.displays.monitors = monitors;
    ASSERT_TRUE(watch.run_pass());
    const Events sent = bench.take_events();
    if (expected) {
      EXPECT_EQ(sent, (Events{displays(*expected)}));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST(EnvironmentWatch, RemoteAccessIsCheckedOnEveryFifthPassAndReportedWhenItChanges) {
  WatchBench bench;
  bench.desktop.table.add(800, "teamviewerd", kRoot);
  bench.desktop.table.add(801, "AnyDesk");
  EnvironmentWatch watch(bench.context(), 1);
  std::vector<std::pair<uint32_t, std::string>> seen;  // tick of the pass, detail
  auto pass = [&] {
    const uint32_t tick = watch.tick();
    ASSERT_TRUE(watch.run_pass());
    for (const SentEvent& e : bench.take_events()) {
      if (e.kind == "remote-access") seen.emplace_back(tick, e.detail.value_or("?"));
    }
  };
  pass();  // tick 0: both found
  bench.desktop.table.add(802, "rustdesk");
  for (int i = 0; i < 4; ++i) pass();  // ticks 1-4: not looked at
  pass();                              // tick 5: changed
  for (int i = 0; i < 5; ++i) pass();  // tick 10: same list
  bench.desktop.table.remove(800);
  bench.desktop.table.remove(801);
  bench.desktop.table.remove(802);
  for (int i = 0; i < 5; ++i) pass();  // tick 15: all gone, nothing sent
  bench.desktop.table.add(803, "anydesk");
  for (int i = 0; i < 5; ++i) pass();  // tick 20: one is back
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, std::string>>{
                      {0, "AnyDesk, TeamViewer"}, {5, "AnyDesk, RustDesk, TeamViewer"}, {20, "AnyDesk"}}));
}

TEST(EnvironmentWatch, APassAfterLeavingOrReenteringDoesNothing) {
  for (const bool reenter : {false, true}) {
    WatchBench bench;
    bench.desktop.table.add(100, "obs");
    bench.displays.monitors = 2;
    EnvironmentWatch watch(bench.context(), 1);
    if (reenter) {
      bench.lockdown.generation = 2;
    } else {
      bench.lockdown.active = false;
    }
    EXPECT_FALSE(watch.run_pass());
    EXPECT_TRUE(bench.take_events().empty());
    EXPECT_TRUE(bench.closed.empty());
  }
}

TEST(EnvironmentWatch, LockdownEndingDuringAPassStopsItsReportsAndClosing) {
  WatchBench bench;
  bench.desktop.table.add(100, "obs");
  bench.desktop.table.add(101, "manycam");
  WatchContext context = bench.context();
  auto record = context.emit;
  context.emit = [&](lockdown::LockdownEvent e) {
    record(std::move(e));
    bench.lockdown.active = false;  // the test ends right after the first report
  };
  EnvironmentWatch watch(std::move(context), 1);
  watch.run_pass();
  EXPECT_EQ(bench.take_events(), (Events{event("screen-share-app", "OBS Studio")}));
  EXPECT_TRUE(bench.closed.empty()) << "nothing is closed once the test is over";
}

TEST(EnvironmentWatch, RunReportsAVirtualMachineOnceBeforeTheFirstPassAndEndsWithTheLockdown) {
  WatchBench bench;
  bench.facts.model = "QEMU Standard PC (Q35 + ICH9, 2009)";
  bench.displays.monitors = 2;
  WatchContext context = bench.context();
  int sleeps = 0;
  context.sleep = [&](std::chrono::milliseconds interval) {
    EXPECT_EQ(interval, WATCH_INTERVAL);
    if (++sleeps == 3) bench.lockdown.active = false;
  };
  run_environment_watch(context, 1);
  EXPECT_EQ(sleeps, 3);
  EXPECT_EQ(bench.take_events(), (Events{event("virtual-machine", "QEMU"), displays(2)}));
  EXPECT_EQ(bench.windows.releases, 1) << "windows kept above the test window are let go once it ends";
}

// Entries and leaves in quick succession leave exactly the newest watch
// running: every older one ends at its next pass.
TEST(EnvironmentWatch, OnlyTheWatchOfTheCurrentLockdownSurvives) {
  WatchBench bench;
  std::mutex mutex;
  std::condition_variable changed;
  std::map<uint64_t, int> passes;  // per generation
  std::map<uint64_t, bool> ended;

  auto start = [&](uint64_t generation) {
    WatchContext context = bench.context();
    // The sentinel dies with the thread's copy of the context: that is when
    // the watch has ended.
    auto sentinel = std::shared_ptr<void>(nullptr, [&, generation](void*) {
      std::lock_guard lock(mutex);
      ended[generation] = true;
      changed.notify_all();
    });
    context.sleep = [&, generation, sentinel](std::chrono::milliseconds) {
      std::unique_lock lock(mutex);
      ++passes[generation];
      changed.notify_all();
      changed.wait_for(lock, std::chrono::milliseconds(5));
    };
    ASSERT_TRUE(start_environment_watch(std::move(context), generation));
  };
  auto wait_until = [&](auto condition) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), condition);
  };

  bench.lockdown.generation = 1;
  start(1);
  ASSERT_TRUE(wait_until([&] { return passes[1] > 0; }));
  bench.lockdown.active = false;  // leave
  bench.lockdown.active = true;   // enter again
  bench.lockdown.generation = 2;
  start(2);
  bench.lockdown.generation = 3;  // and again, at once
  start(3);
  EXPECT_TRUE(wait_until([&] { return ended[1] && ended[2]; }));
  EXPECT_TRUE(wait_until([&] { return passes[3] > 2; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_FALSE(ended[3]);
  }
  bench.lockdown.active = false;
  EXPECT_TRUE(wait_until([&] { return ended[3]; }));
}

// A program taking the name GNOME Shell's screenshot check allows during the
// test reads the screen with no window and no cast: reported as sharing
// software with the name it took, and closed; the desktop's own owner of
// such a name is neither.
TEST(EnvironmentWatch, OwnersOfTheScreenshotNamesAreReportedAndClosed) {
  WatchBench bench;
  bench.desktop.table.add(301, "python3");
  bench.desktop.table.add(302, "gsd-media-keys", testing::kUser, "gsd-media-keys");
  bench.desktop.own_bus_name("org.gnome.Screenshot", 301);
  bench.desktop.own_bus_name("org.gnome.SettingsDaemon.MediaKeys", 302);
  bench.desktop.start_by_session(302, "unit org.gnome.SettingsDaemon.MediaKeys.service");

  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(), (Events{event("screen-share-app", "python3 (org.gnome.Screenshot)")}));
  EXPECT_EQ(bench.closed, (std::vector<int32_t>{301}));
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty()) << "once per process";
}

// What the compositor does to the test window on the user's settings
// (sway's `opacity`, `fullscreen disable`) is told once per change and undone
// at every pass it is seen.
TEST(EnvironmentWatch, TheTestWindowAsTheCompositorHoldsItIsReportedWhenItChangesAndPutBack) {
  WatchBench bench;
  bench.desktop.connect_clients(300, {});
  bench.desktop.table.add(300, "sway", testing::kUser, "sway");
  testing::FakeCompositorWindow window;
  bench.compositor_window = &window;

  EnvironmentWatch watch(bench.context(), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty());
  EXPECT_EQ(window.restores, 0);

  window.state->opacity = 0.4;
  ASSERT_TRUE(watch.run_pass());
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(),
            (Events{event("overlay-window", "the compositor shows the test window translucent (opacity 0.40)")}));
  EXPECT_EQ(window.restores, 2);

  window.state->full_screen = false;
  ASSERT_TRUE(watch.run_pass());
  window.state = ports::CompositorWindowState{true, 1.0, true, false};
  ASSERT_TRUE(watch.run_pass());
  window.state->opacity = 0.4;
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(bench.take_events(),
            (Events{event("overlay-window",
                          "the compositor shows the test window not full screen, translucent "
                          "(opacity 0.40)"),
                    event("overlay-window", "the compositor shows the test window translucent (opacity 0.40)")}));

  // Not known this pass (the compositor did not answer): nothing is told.
  window.state.reset();
  ASSERT_TRUE(watch.run_pass());
  EXPECT_TRUE(bench.take_events().empty());

  // A compositor that does not tell the opacity (sway 1.7) is asked for an
  // opaque window at every pass, and nothing is told.
  EXPECT_EQ(window.opaque_calls, 0);
  window.state = ports::CompositorWindowState{true, std::nullopt, true, true};
  ASSERT_TRUE(watch.run_pass());
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(window.opaque_calls, 2);
  EXPECT_TRUE(bench.take_events().empty());
}

}  // namespace
}  // namespace kestrova::watch
