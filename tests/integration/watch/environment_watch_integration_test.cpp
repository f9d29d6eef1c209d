// The watch over the real machine: windows of real X11 clients under the
// session's Xvfb and openbox, real processes started here, RandR monitors.
// The process table is the real /proc, narrowed to the processes these tests
// start, so a pass never closes anything else running on the machine.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/linux_platform.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/x11_workspace.h"
#include "fakes/quiet_stores.h"
#include "helpers/child_process.h"
#include "helpers/ctest_environment.h"
#include "running_apps/app_closing.h"
#include "running_apps/running_apps.h"
#include "watch/environment_watch.h"
#include "watch/watch_overlay.h"

// Xlib last: its macros (Status, None, Bool) would rename names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using helpers::Child;
using helpers::ChildOptions;

// A copy of `sleep` under NAME, so the process list shows NAME.
class NamedSleep {
 public:
  explicit NamedSleep(const std::string& name) {
    dir_ = fs::temp_directory_path() / ("kestrova-watch-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(dir_);
    fs::copy_file("/bin/sleep", dir_ / name, fs::copy_options::overwrite_existing);
    child_ = std::make_unique<Child>(std::vector<std::string>{(dir_ / name).string(), "120"});
    // Right after fork the process still has the test's name; the kernel
    // renames it at exec, which a loaded machine may take a while to reach.
    for (int i = 0; i < 1000 && !shows_as(name); ++i) std::this_thread::sleep_for(10ms);
  }
  ~NamedSleep() {
    child_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Child& child() { return *child_; }
  int32_t pid() const { return child_->pid(); }

 private:
  bool shows_as(const std::string& name) const {
    std::FILE* comm = std::fopen(("/proc/" + std::to_string(child_->pid()) + "/comm").c_str(), "r");
    if (comm == nullptr) return false;
    char shown[64] = {};
    const bool read = std::fgets(shown, sizeof shown, comm) != nullptr;
    std::fclose(comm);
    return read && std::string(shown) == name + "\n";
  }

  fs::path dir_;
  std::unique_ptr<Child> child_;
};

// The real /proc, listing only the given processes (every lookup is real).
class OnlyTheseProcesses final : public ports::ProcessTable {
 public:
  std::set<int32_t> pids;
  std::vector<int32_t> process_ids() const override {
    std::vector<int32_t> ids;
    for (int32_t pid : live_.process_ids()) {
      if (pids.count(pid) != 0) ids.push_back(pid);
    }
    return ids;
  }
  std::optional<ports::ProcessStat> process_stat(int32_t pid) const override { return live_.process_stat(pid); }
  std::optional<std::string> system_program_name(int32_t pid) const override { return live_.system_program_name(pid); }
  std::optional<uint32_t> process_uid(int32_t pid) const override { return live_.process_uid(pid); }
  uint32_t current_uid() const override { return live_.current_uid(); }
  int32_t current_pid() const override { return live_.current_pid(); }

 private:
  linux_platform::ProcProcessTable live_;
};

// A big managed window of this process: the stand-in for the main window.
class MainWindow {
 public:
  MainWindow() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = StructureNotifyMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, 1200, 800, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWEventMask, &attributes);
    unsigned long pid = static_cast<unsigned long>(::getpid());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapRaised(display_, window_);
    for (;;) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) break;
    }
    XSync(display_, False);
    std::this_thread::sleep_for(200ms);  // let the window manager settle its frame
  }
  ~MainWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  Window id() const { return window_; }
  // The window manager's frame around it.
  Window frame() const {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, window_, &root, &parent, &children, &count) == 0) return 0;
    if (children != nullptr) XFree(children);
    return parent;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

class RealWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a desktop session";
    lockdown.active = true;
    lockdown.generation = 7;
  }

  watch::WatchContext context() {
    return watch::WatchContext{
        lockdown,
        ports::Platform{.processes = processes,
                        .workspace = workspace,
                        .signals = signals,
                        .system_facts = facts,
                        .displays = &displays,
                        .windows = &windows,
                        .secrets = stores.keyring,
                        .mixer = stores.mixer},
        [this](lockdown::LockdownEvent e) {
          std::lock_guard lock(mutex);
          events.push_back(e.kind + "|" + e.detail.value_or("-") + "|" + (e.count ? std::to_string(*e.count) : "-"));
        },
        {},
        [this] { ++raises; },
        {},
        {},
        {},
    };
  }

  lockdown::Lockdown lockdown;
  OnlyTheseProcesses processes;
  linux_platform::X11Workspace workspace;
  linux_platform::ProcProcessSignals signals;
  linux_platform::DmiSystemFacts facts;
  linux_platform::RandrDisplayCounter displays;
  linux_platform::OverlayWindowStack windows;
  fakes::QuietStores stores;  // not the watch's business
  std::mutex mutex;
  std::vector<std::string> events;
  int raises = 0;
};

// A real compositing manager (xcompmgr), running once it holds the
// selection compositing managers take.
class RealCompositor {
 public:
  RealCompositor() : process_({"/usr/bin/xcompmgr"}) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    const Atom selection = XInternAtom(display, "_NET_WM_CM_S0", False);
    for (int i = 0; i < 100 && !running_; ++i) {
      running_ = XGetSelectionOwner(display, selection) != None;
      if (!running_) std::this_thread::sleep_for(50ms);
    }
    XCloseDisplay(display);
  }
  bool running() const { return running_; }

 private:
  Child process_;
  bool running_ = false;
};

std::vector<ports::StackWindow> all_windows(const ports::WindowStack& stack) {
  std::vector<ports::StackWindow> seen;
  EXPECT_EQ(stack.visit_front_to_back([&](const ports::StackWindow& window) {
    seen.push_back(window);
    return true;
  }),
            ports::WindowScan::Done);
  return seen;
}

TEST_F(RealWatch, TheWalkSeesAnOverrideRedirectWindowInFrontOfTheMainWindow) {
  MainWindow main;
  windows.set_main_window(main.id());
  // The window's opacity is believed where a compositing manager draws it.
  RealCompositor compositor;
  ASSERT_TRUE(compositor.running());
  // The overlay claims to be ours; the server knows better.
  Child overlay({WATCH_TEST_WINDOW, "--override-redirect", "--opacity", "0.5", "--fake-pid", std::to_string(::getpid()),
                 "50", "60", "200", "100"});
  ASSERT_TRUE(overlay.wait_ready());

  const std::vector<ports::StackWindow> seen = all_windows(windows);
  auto position_of = [&](auto predicate) { return std::find_if(seen.begin(), seen.end(), predicate) - seen.begin(); };
  const auto overlay_at = position_of([&](const ports::StackWindow& w) { return w.owner_pid == overlay.pid(); });
  const auto main_at = position_of([](const ports::StackWindow& w) { return w.main_window; });
  ASSERT_LT(overlay_at, static_cast<long>(seen.size()));
  ASSERT_LT(main_at, static_cast<long>(seen.size()));
  EXPECT_LT(overlay_at, main_at);

  const ports::StackWindow& found = seen[overlay_at];
  ASSERT_TRUE(found.bounds.has_value());
  EXPECT_EQ(found.bounds->x, 50);
  EXPECT_EQ(found.bounds->y, 60);
  EXPECT_EQ(found.bounds->width, 200);
  EXPECT_EQ(found.bounds->height, 100);
  ASSERT_TRUE(found.alpha.has_value());
  EXPECT_NEAR(*found.alpha, 0.5, 0.001);
  EXPECT_EQ(found.layer, 0);
  EXPECT_EQ(seen[main_at].owner_pid, ::getpid());
  EXPECT_GE(seen[main_at].bounds->width, 1200);

  const watch::OverlayScan scan = watch::collect_overlay_candidates(windows, ::getpid(), [](int32_t) {
    return watch::WindowOwner{"overlay", false, std::nullopt};
  });
  ASSERT_EQ(scan.outcome, ports::WindowScan::Done);
  EXPECT_EQ(scan.candidates, (std::vector<watch::OverlayCandidate>{{overlay.pid(), "overlay"}}));
}

TEST_F(RealWatch, APassReportsAndClosesScreenSharingOverlaysAndRemoteAccess) {
  MainWindow main;
  windows.set_main_window(main.id());
  NamedSleep obs("obs");
  NamedSleep teamviewer("teamviewer");
  NamedSleep anydesk("anydesk");
  Child overlay({WATCH_TEST_WINDOW, "--override-redirect", "300", "300", "400", "200"});
  ASSERT_TRUE(overlay.wait_ready());
  processes.pids = {obs.pid(), teamviewer.pid(), anydesk.pid(), overlay.pid()};

  watch::EnvironmentWatch watch(context(), 7);
  ASSERT_TRUE(watch.run_pass());
  {
    std::lock_guard lock(mutex);
    // The overlay's program is a client of the X server started during the
    // test: reported once, as an application started, before the window walk.
    EXPECT_EQ(events, (std::vector<std::string>{"screen-share-app|OBS Studio|-", "app-launched|watch_test_wind|-",
                                                "remote-access|AnyDesk, TeamViewer|-"}));
    events.clear();
  }
  EXPECT_EQ(raises, 1);
  EXPECT_TRUE(obs.child().ended_within(5s)) << "obs is asked to end";
  EXPECT_TRUE(overlay.ended_within(5s)) << "the overlay's owner is asked to end";

  ASSERT_TRUE(watch.run_pass());
  std::lock_guard lock(mutex);
  EXPECT_TRUE(events.empty()) << "the remote-access tools are unchanged and everything else is gone";
}

// A copy of PROGRAM named NAME in a folder of its own: under the system's
// /usr/lib, owned by root and writable by nobody else (as the administrator
// installs programs), or in the temporary folder (as any user can).
class ProgramCopy {
 public:
  ProgramCopy(const std::string& program, const std::string& name, bool system)
      : dir_(fs::path(system ? "/usr/lib" : fs::temp_directory_path()) /
             ("kestrova-watch-" + std::to_string(::getpid()) + (system ? "-system" : "-user"))) {
    fs::create_directories(dir_);
    const fs::perms perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(dir_, perms);
    fs::copy_file(program, dir_ / name, fs::copy_options::overwrite_existing);
    fs::permissions(dir_ / name, perms);
  }
  ~ProgramCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

// A window laid over the test by a program that only carries a protected
// name (a binary copied as "onboard") is reported and its owner closed; the
// same program installed by the administrator is the desktop's own and left
// alone. The installed copy needs root; without it only the first half runs.
TEST_F(RealWatch, OverlaysAreJudgedByTheProgramFileNotByItsName) {
  MainWindow main;
  windows.set_main_window(main.id());
  const ProgramCopy user_copy(WATCH_TEST_WINDOW, "onboard", false);
  Child fake({user_copy.path("onboard"), "--override-redirect", "300", "300", "400", "200"});
  ASSERT_TRUE(fake.wait_ready());
  processes.pids = {fake.pid()};
  std::unique_ptr<ProgramCopy> system_copy;
  std::unique_ptr<Child> genuine;
  if (::getuid() == 0) {
    system_copy = std::make_unique<ProgramCopy>(WATCH_TEST_WINDOW, "onboard", true);
    genuine = std::make_unique<Child>(
        std::vector<std::string>{system_copy->path("onboard"), "--override-redirect", "800", "300", "400", "200"});
    ASSERT_TRUE(genuine->wait_ready());
    processes.pids.insert(genuine->pid());
  }

  watch::EnvironmentWatch watch(context(), 7);
  ASSERT_TRUE(watch.run_pass());
  {
    std::lock_guard lock(mutex);
    // The impostor is a client of the X server, judged by its file: not
    // protected, so reported (as started during the test).
    EXPECT_EQ(events, (std::vector<std::string>{"app-launched|onboard|-"}));
  }
  EXPECT_TRUE(fake.ended_within(5s)) << "the impostor is asked to end";
  if (!genuine) GTEST_SKIP() << "half run: the installed program's half needs root";
  EXPECT_FALSE(genuine->ended_within(500ms)) << "the installed program is left alone";
}

TEST_F(RealWatch, AddingAndRemovingAMonitorIsReported) {
  watch::EnvironmentWatch watch(context(), 7);
  ASSERT_TRUE(watch.run_pass());
  ASSERT_EQ(std::system("xrandr --setmonitor kestrova-watch 960/254x540/143+0+0 none"), 0);
  const bool added = watch.run_pass();
  ASSERT_EQ(std::system("xrandr --delmonitor kestrova-watch"), 0);
  ASSERT_TRUE(added);
  ASSERT_TRUE(watch.run_pass());
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{"displays|-|2", "displays|-|1"}));
}

TEST_F(RealWatch, TheWatchThreadEndsWhenLockdownIsLeft) {
  watch::WatchContext watch_context = context();
  std::atomic<int> sleeps{0};
  watch_context.sleep = [&](std::chrono::milliseconds) {
    ++sleeps;
    std::this_thread::sleep_for(10ms);
  };
  std::thread runner([&] { watch::run_environment_watch(watch_context, 7); });
  while (sleeps.load() < 2) std::this_thread::sleep_for(5ms);
  lockdown.generation = 8;  // entered anew
  runner.join();
  EXPECT_GE(sleeps.load(), 2);
}

// --- Programs hiding from the watch (x11_attack_window) ---------------------

watch::OverlayScan overlays(const ports::WindowStack& stack) {
  return watch::collect_overlay_candidates(stack, ::getpid(), [](int32_t) {
    return watch::WindowOwner{"attacker", false, std::nullopt};
  });
}

std::string hex(unsigned long id) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

bool lists_pid(const ports::Workspace& workspace, int32_t pid) {
  const std::vector<ports::WorkspaceApp> apps = workspace.regular_apps();
  return std::any_of(apps.begin(), apps.end(), [&](const ports::WorkspaceApp& app) { return app.pid == pid; });
}

// Waits until the window manager has taken the windows of PIDS.
bool all_listed(const ports::Workspace& workspace, const std::vector<int32_t>& pids) {
  for (int i = 0; i < 100; ++i) {
    if (std::all_of(pids.begin(), pids.end(), [&](int32_t pid) { return lists_pid(workspace, pid); })) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A process that has ended (gone, or a zombie not yet reaped).
bool process_ended(int32_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (stat == nullptr) return true;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* end_of_name = read ? std::strrchr(line, ')') : nullptr;
  return end_of_name == nullptr || end_of_name[2] == 'Z' || end_of_name[2] == 'X';
}

bool ends_within(int32_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (process_ended(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Another client's window put inside the main window, or inside its frame,
// is drawn over the test like any window in front of it.
TEST_F(RealWatch, AWindowPutInsideTheMainWindowOrItsFrameIsInFrontOfIt) {
  MainWindow main;
  windows.set_main_window(main.id());
  ASSERT_NE(main.frame(), 0u);
  for (const Window target : {main.id(), main.frame()}) {
    Child inside({ATTACK_WINDOW, "reparent-into", hex(target), "30", "40", "300", "200"});
    ASSERT_TRUE(inside.wait_ready()) << hex(target);
    const watch::OverlayScan scan = overlays(windows);
    EXPECT_EQ(scan.outcome, ports::WindowScan::Done);
    EXPECT_EQ(scan.candidates, (std::vector<watch::OverlayCandidate>{{inside.pid(), "attacker"}})) << hex(target);
  }
  EXPECT_TRUE(overlays(windows).candidates.empty()) << "the main window's own insides and frame are no overlay";
}

TEST_F(RealWatch, ARewrittenClientListHidesNoApplication) {
  Child first({PLAIN_WINDOW, "first-app"});
  Child second({PLAIN_WINDOW, "second-app"});
  ASSERT_TRUE(all_listed(workspace, {first.pid(), second.pid()}));
  Child clear({ATTACK_WINDOW, "clear-client-list"});
  ASSERT_TRUE(clear.wait_ready());
  EXPECT_TRUE(lists_pid(workspace, first.pid()));
  EXPECT_TRUE(lists_pid(workspace, second.pid()));
}

// Without a compositing manager the server draws every window opaque,
// whatever opacity it asks for.
TEST_F(RealWatch, AnOpacityOfZeroHidesAWindowOnlyWhereACompositorDrawsIt) {
  MainWindow main;
  windows.set_main_window(main.id());
  Child invisible({ATTACK_WINDOW, "opacity-zero", "300", "300", "400", "200"});
  ASSERT_TRUE(invisible.wait_ready());
  EXPECT_EQ(overlays(windows).candidates, (std::vector<watch::OverlayCandidate>{{invisible.pid(), "attacker"}}));
  {
    // Any client may take the compositing manager's selection and draw
    // nothing: the server still draws the window opaque.
    Child pretender({ATTACK_WINDOW, "compositor"});
    ASSERT_TRUE(pretender.wait_ready());
    EXPECT_EQ(overlays(windows).candidates, (std::vector<watch::OverlayCandidate>{{invisible.pid(), "attacker"}}))
        << "a program of the user's holding the selection";
  }
  RealCompositor compositor;
  ASSERT_TRUE(compositor.running());
  EXPECT_TRUE(overlays(windows).candidates.empty()) << "a compositor draws it invisible";
}

// A program that forks once connected and lets its first process exit: the
// server still names the first process. Its window is listed under that pid,
// and closing it ends the process left holding the connection.
TEST_F(RealWatch, AClientWhoseFirstProcessEndedIsListedAndClosed) {
  Child forked({ATTACK_WINDOW, "fork-then-exit-parent", "100", "100", "300", "200"},
               ChildOptions{.left_unreaped = true});
  ASSERT_TRUE(forked.wait_ready());
  const int32_t holder = std::atoi(forked.ready_line().substr(forked.ready_line().find(' ') + 1).c_str());
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(all_listed(workspace, {forked.pid()}));
  ASSERT_TRUE(process_ended(forked.pid())) << "the first process has exited (not reaped yet)";
  const std::vector<ports::WorkspaceApp> apps = workspace.regular_apps();
  const auto app = std::find_if(apps.begin(), apps.end(), [&](const auto& a) { return a.pid == forked.pid(); });
  ASSERT_NE(app, apps.end());
  EXPECT_TRUE(app->owner_ended);

  const ports::Platform platform = fakes::platform_of(processes, workspace, signals, stores);
  const std::vector<running_apps::RunningApp> listed = running_apps::list_running_apps(desktop::Snapshot(platform));
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& a) { return a.pid == forked.pid(); }));
  running_apps::terminate_app(platform, forked.pid());
  EXPECT_TRUE(ends_within(holder, 5s)) << "the process holding the connection ends with it";
  EXPECT_FALSE(lists_pid(workspace, forked.pid()));
  ::kill(holder, SIGKILL);
}

// The same as an overlay: the watch reports it under the pid the server
// names, and closing it ends the holder, so the next entry sees it no more.
TEST_F(RealWatch, AnOverlayWhoseFirstProcessEndedIsReportedAndClosed) {
  MainWindow main;
  windows.set_main_window(main.id());
  Child forked({ATTACK_WINDOW, "fork-then-exit-parent", "--override-redirect", "300", "300", "400", "200"},
               ChildOptions{.left_unreaped = true});
  ASSERT_TRUE(forked.wait_ready());
  const int32_t holder = std::atoi(forked.ready_line().substr(forked.ready_line().find(' ') + 1).c_str());
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(forked.ended_within(5s));

  watch::EnvironmentWatch watch(context(), 7);
  ASSERT_TRUE(watch.run_pass());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"overlay-window|App " + std::to_string(forked.pid()) + "|-"}));
  }
  EXPECT_TRUE(ends_within(holder, 5s)) << "closing reaches the process holding the connection";
  ::kill(holder, SIGKILL);
}

// Another client holding the server (a grab) stops every other client's
// requests. A look at the windows ends within its deadline, saying the
// display did not answer, and the whole pass keeps its pace; once the grab
// ends, the windows are seen again.
TEST_F(RealWatch, AServerGrabEndsTheLookWithNoAnswerAndTheNextLookSeesAgain) {
  MainWindow main;
  windows.set_main_window(main.id());
  ASSERT_EQ(windows.visit_front_to_back([](const ports::StackWindow&) { return true; }), ports::WindowScan::Done);
  Child grab({ATTACK_WINDOW, "grab-server", "4"});
  ASSERT_TRUE(grab.wait_ready());

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(windows.visit_front_to_back([](const ports::StackWindow&) { return true; }), ports::WindowScan::NoAnswer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  start = std::chrono::steady_clock::now();
  (void)workspace.regular_apps();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
  start = std::chrono::steady_clock::now();
  watch::EnvironmentWatch watch(context(), 7);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "the pass does not wait behind the display";

  ASSERT_TRUE(grab.ended_within(10s));
  std::vector<ports::StackWindow> seen;
  EXPECT_EQ(windows.visit_front_to_back([&](const ports::StackWindow& window) {
    seen.push_back(window);
    return true;
  }),
            ports::WindowScan::Done);
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const ports::StackWindow& w) { return w.main_window; }));
}

// Properties are read only as far as a scan needs them: windows with huge
// names and lists are still listed.
TEST_F(RealWatch, WindowsWithHugePropertiesAreListed) {
  Child huge({ATTACK_WINDOW, "huge-properties", "3", "1"});
  ASSERT_TRUE(huge.wait_ready());
  EXPECT_TRUE(all_listed(workspace, {huge.pid()}));
}

}  // namespace
}  // namespace kestrova
