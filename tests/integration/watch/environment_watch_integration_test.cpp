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

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/linux_environment.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/x11_workspace.h"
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

// A process started by a test, killed and reaped when the test ends.
class Child {
 public:
  // Runs PROGRAM with ARGS; when WAIT_READY, waits for a line on its output.
  Child(const std::string& program, std::vector<std::string> args, bool wait_ready = false) {
    int out[2] = {-1, -1};
    if (wait_ready && ::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      if (wait_ready) ::dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    if (!wait_ready) return;
    ::close(out[1]);
    pollfd fd{out[0], POLLIN, 0};
    char line[16] = {};
    ready_ = ::poll(&fd, 1, 10000) == 1 && ::read(out[0], line, sizeof line) > 0;
    ::close(out[0]);
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  int32_t pid() const { return pid_; }
  bool ready() const { return ready_; }

  // True when the process ended within TIMEOUT (it is then reaped).
  bool ended_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return reaped_ = true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  bool reaped_ = false;
};

// A copy of `sleep` under NAME, so the process list shows NAME.
class NamedSleep {
 public:
  explicit NamedSleep(const std::string& name) {
    dir_ = fs::temp_directory_path() / ("kestrova-watch-" + std::to_string(::getpid()) + "-" + name);
    fs::create_directories(dir_);
    fs::copy_file("/bin/sleep", dir_ / name, fs::copy_options::overwrite_existing);
    child_ = std::make_unique<Child>((dir_ / name).string(), std::vector<std::string>{"120"});
  }
  ~NamedSleep() {
    child_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  Child& child() { return *child_; }
  int32_t pid() const { return child_->pid(); }

 private:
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

  watch::WatchPlatform platform() {
    return watch::WatchPlatform{
        lockdown,
        ports::Desktop{processes, workspace, signals},
        facts,
        &displays,
        &windows,
        [this](std::string kind, std::optional<std::string> detail, std::optional<uint32_t> count) {
          std::lock_guard lock(mutex);
          events.push_back(kind + "|" + detail.value_or("-") + "|" + (count ? std::to_string(*count) : "-"));
        },
        {},
        [this] { ++raises; },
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
  std::mutex mutex;
  std::vector<std::string> events;
  int raises = 0;
};

std::vector<ports::StackWindow> all_windows(const ports::WindowStack& stack) {
  std::vector<ports::StackWindow> seen;
  EXPECT_TRUE(stack.visit_front_to_back([&](const ports::StackWindow& window) {
    seen.push_back(window);
    return true;
  }));
  return seen;
}

TEST_F(RealWatch, TheWalkSeesAnOverrideRedirectWindowInFrontOfTheMainWindow) {
  MainWindow main;
  windows.set_main_window(main.id());
  // The overlay claims to be ours; the server knows better.
  Child overlay(WATCH_TEST_WINDOW,
                {"--override-redirect", "--opacity", "0.5", "--fake-pid", std::to_string(::getpid()), "50", "60", "200",
                 "100"},
                true);
  ASSERT_TRUE(overlay.ready());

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

  const auto candidates = watch::collect_overlay_candidates(windows, ::getpid(), [](int32_t) {
    return watch::WindowOwner{"overlay", std::nullopt};
  });
  ASSERT_TRUE(candidates.has_value());
  EXPECT_EQ(*candidates, (std::vector<watch::OverlayCandidate>{{overlay.pid(), "overlay"}}));
}

TEST_F(RealWatch, APassReportsAndClosesScreenSharingOverlaysAndRemoteAccess) {
  MainWindow main;
  windows.set_main_window(main.id());
  NamedSleep obs("obs");
  NamedSleep teamviewer("teamviewer");
  NamedSleep anydesk("anydesk");
  Child overlay(WATCH_TEST_WINDOW, {"--override-redirect", "300", "300", "400", "200"}, true);
  ASSERT_TRUE(overlay.ready());
  processes.pids = {obs.pid(), teamviewer.pid(), anydesk.pid(), overlay.pid()};
  std::this_thread::sleep_for(100ms);  // the copies have exec'd and show their names

  watch::EnvironmentWatch watch(platform(), 7);
  ASSERT_TRUE(watch.run_pass());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"screen-share-app|OBS Studio|-", "overlay-window|watch_test_wind|-",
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
  Child fake(user_copy.path("onboard"), {"--override-redirect", "300", "300", "400", "200"}, true);
  ASSERT_TRUE(fake.ready());
  processes.pids = {fake.pid()};
  std::unique_ptr<ProgramCopy> system_copy;
  std::unique_ptr<Child> genuine;
  if (::getuid() == 0) {
    system_copy = std::make_unique<ProgramCopy>(WATCH_TEST_WINDOW, "onboard", true);
    genuine =
        std::make_unique<Child>(system_copy->path("onboard"),
                                std::vector<std::string>{"--override-redirect", "800", "300", "400", "200"}, true);
    ASSERT_TRUE(genuine->ready());
    processes.pids.insert(genuine->pid());
  }

  watch::EnvironmentWatch watch(platform(), 7);
  ASSERT_TRUE(watch.run_pass());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"overlay-window|onboard|-"}));
  }
  EXPECT_TRUE(fake.ended_within(5s)) << "the impostor is asked to end";
  if (genuine) {
    EXPECT_FALSE(genuine->ended_within(500ms)) << "the installed program is left alone";
  }
}

TEST_F(RealWatch, AddingAndRemovingAMonitorIsReported) {
  watch::EnvironmentWatch watch(platform(), 7);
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
  watch::WatchPlatform watch_platform = platform();
  std::atomic<int> sleeps{0};
  watch_platform.sleep = [&](std::chrono::milliseconds) {
    ++sleeps;
    std::this_thread::sleep_for(10ms);
  };
  std::thread runner([&] { watch::run_environment_watch(watch_platform, 7); });
  while (sleeps.load() < 2) std::this_thread::sleep_for(5ms);
  lockdown.generation = 8;  // entered anew
  runner.join();
  EXPECT_GE(sleeps.load(), 2);
}

}  // namespace
}  // namespace kestrova
