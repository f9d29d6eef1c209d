// The environment checks against real processes, real X11 clients under the
// session's Xvfb and window manager, and real RandR monitors.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "adapters/linux/linux_platform.h"
#include "desktop/snapshot.h"
#include "environment/detections.h"
#include "helpers/child_process.h"
#include "helpers/ctest_environment.h"
#include "running_apps/app_closing.h"
#include "running_apps/running_apps.h"

// Xlib defines Status as a macro, so it comes after the project's headers.
#include <X11/Xlib.h>

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
// The product's waits (grace before forcing, the deadlines of a close).
const running_apps::ClosingTimes kTimes{};

const LinuxPlatform& machine() {
  static const LinuxPlatform linux_ports = make_linux_platform();
  return linux_ports;
}

ports::Platform platform() { return machine().platform(); }

// A folder of program copies named after catalogue entries; the kernel
// names a process after the file it runs.
class ProgramCopies {
 public:
  ProgramCopies() {
    dir_ = fs::temp_directory_path() / ("kestrova-programs-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  ~ProgramCopies() { fs::remove_all(dir_); }
  std::string copy(const fs::path& program, const std::string& name) {
    const fs::path target = dir_ / name;
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                                fs::perms::group_read | fs::perms::others_read);
    return target.string();
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

ProgramCopies& copies() {
  static ProgramCopies instance;
  return instance;
}

using helpers::Child;
using helpers::ChildOptions;

std::optional<running_apps::RunningApp> listed(const std::vector<running_apps::RunningApp>& apps, int32_t pid) {
  for (const auto& app : apps) {
    if (app.pid == pid) return app;
  }
  return std::nullopt;
}

bool contains(const std::vector<std::string>& list, std::string_view text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// Waits until the process shows in /proc under its copied name: right after
// fork it still has the parent's name.
void wait_named(int32_t pid, std::string_view name) {
  for (int i = 0; i < 200; ++i) {
    if (const auto stat = machine().processes->process_stat(pid); stat && stat->name == name) return;
    std::this_thread::sleep_for(5ms);
  }
  FAIL() << "process " << pid << " never showed as " << name;
}

// The name shows at exec, before the program has set SIGTERM aside; a
// signal sent in between would end it. Waits until the kernel lists SIGTERM
// among the ignored signals.
void wait_ignoring_term(int32_t pid) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("SigIgn:", 0) != 0) continue;
      if ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) return;
    }
    std::this_thread::sleep_for(5ms);
  }
  FAIL() << "process " << pid << " never ignored SIGTERM";
}

TEST(EnvironmentProcesses, CatalogueProcessesAreListedDetectedAndClosed) {
  Child obs({copies().copy("/bin/sleep", "obs64"), "300"});
  Child viewer({copies().copy("/bin/sleep", "teamviewer"), "300"});
  wait_named(obs.pid(), "obs64");
  wait_named(viewer.pid(), "teamviewer");

  const auto processes = desktop::list_processes(desktop::Snapshot(*machine().processes));
  EXPECT_TRUE(std::count(processes.begin(), processes.end(), desktop::ProcessEntry{"obs64", obs.pid()}));
  EXPECT_TRUE(contains(environment::detect_remote_access(desktop::Snapshot(*machine().processes)), "TeamViewer"));

  const auto apps = running_apps::list_running_apps(desktop::Snapshot(platform()));
  ASSERT_TRUE(listed(apps, obs.pid()));
  EXPECT_EQ(listed(apps, obs.pid())->name, "OBS Studio");
  EXPECT_TRUE(listed(apps, obs.pid())->closable);
  EXPECT_FALSE(listed(apps, viewer.pid()));  // remote access is reported, not listed

  // It answers once the program has ended, not at the deadline. (Bounds in
  // these tests are the product's own waits, which a loaded machine does not
  // come near, never a guess at how fast a machine is.)
  const auto start = Clock::now();
  const auto left = running_apps::close_apps_result({obs.pid()}, false, platform());
  EXPECT_LT(Clock::now() - start, kTimes.graceful_deadline);
  EXPECT_TRUE(obs.ended());
  for (const auto& app : left) EXPECT_NE(app["pid"].get<int32_t>(), obs.pid());

  running_apps::force_terminate_app(platform(), viewer.pid());
  ASSERT_TRUE(viewer.ended_within(2s));
  EXPECT_FALSE(contains(environment::detect_remote_access(desktop::Snapshot(*machine().processes)), "TeamViewer"));
}

// A catalogue program (Kap) that sets SIGTERM aside, running and refusing
// it before each test begins.
class RefusingProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    wait_named(kap.pid(), "kap");
    wait_ignoring_term(kap.pid());
  }
  Child kap{std::vector<std::string>{copies().copy(IGNORE_TERM, "kap")}};
};

TEST_F(RefusingProcess, SurvivesGracefulCloseAndIsForcedAfterGrace) {
  const auto start = Clock::now();
  const auto left = running_apps::close_apps_and_wait(platform(), {kap.pid()}, false);
  const auto waited = Clock::now() - start;
  EXPECT_GE(waited, kTimes.graceful_deadline);
  EXPECT_LT(waited, 2 * kTimes.graceful_deadline) << "it returns at the deadline, not after another";
  ASSERT_TRUE(listed(left, kap.pid()));
  EXPECT_EQ(listed(left, kap.pid())->name, "Kap");
  EXPECT_TRUE(listed(left, kap.pid())->closable);

  const auto grace_start = Clock::now();
  running_apps::close_app_with_grace(platform(), kap.pid());
  EXPECT_GE(Clock::now() - grace_start, kTimes.grace);
  ASSERT_TRUE(kap.ended_within(1s));
  EXPECT_FALSE(listed(running_apps::list_running_apps(desktop::Snapshot(platform())), kap.pid()));
}

TEST_F(RefusingProcess, ForcedCloseEndsItQuickly) {
  const auto start = Clock::now();
  const auto left = running_apps::close_apps_and_wait(platform(), {kap.pid()}, true);
  EXPECT_LT(Clock::now() - start, kTimes.graceful_deadline) << "forcing does not wait as a graceful close does";
  EXPECT_FALSE(listed(left, kap.pid()));
}

TEST_F(RefusingProcess, BackgroundCloseForcesAfterGrace) {
  const auto start = Clock::now();
  running_apps::close_app_in_background(platform(), desktop::Snapshot(platform()), kap.pid());
  const auto returned = Clock::now() - start;
  ASSERT_LT(returned, kTimes.grace) << "it returns without waiting for the grace";
  // Still running until the grace has passed (less a margin), ended soon after.
  const auto before_grace = std::chrono::duration_cast<std::chrono::milliseconds>(kTimes.grace - returned) - 300ms;
  if (before_grace > 0ms) {
    EXPECT_FALSE(kap.ended_within(before_grace));
  }
  EXPECT_TRUE(kap.ended_within(kTimes.forced_deadline + 1s));
}

TEST(EnvironmentProcesses, OtherUsersProcessesAreNeverListedOrClosedButRemoteToolsCount) {
  if (::getuid() != 0) GTEST_SKIP() << "starting another user's process needs root";
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  Child zoom({copies().copy("/bin/sleep", "zoom"), "300"}, ChildOptions{.as_user = nobody->pw_uid});
  Child anydesk({copies().copy("/bin/sleep", "anydesk"), "300"}, ChildOptions{.as_user = nobody->pw_uid});
  wait_named(zoom.pid(), "zoom");
  wait_named(anydesk.pid(), "anydesk");

  EXPECT_FALSE(desktop::is_same_user(desktop::Snapshot(*machine().processes), zoom.pid()));
  EXPECT_FALSE(listed(running_apps::list_running_apps(desktop::Snapshot(platform())), zoom.pid()));
  running_apps::close_apps_and_wait(platform(), {zoom.pid()}, true);
  running_apps::terminate_app(platform(), zoom.pid());
  running_apps::force_terminate_app(platform(), zoom.pid());
  EXPECT_FALSE(zoom.ended_within(300ms));
  EXPECT_TRUE(contains(environment::detect_remote_access(desktop::Snapshot(*machine().processes)), "AnyDesk"));
}

// A program that has exited but is not yet reaped by its parent (state Z)
// is not running: no list shows it, so it cannot block lockdown entry for
// good, and an exited remote-access tool is not reported.
TEST(EnvironmentProcesses, ExitedButUnreapedProcessesAreNotListed) {
  std::vector<std::string> programs = {copies().copy("/bin/true", "zoom"), copies().copy("/bin/true", "anydesk")};
  std::vector<pid_t> pids;
  for (std::string& program : programs) {
    char* argv[] = {program.data(), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execv(argv[0], argv);
      ::_exit(127);
    }
    pids.push_back(pid);
  }
  // Not waited for: each stays a zombie until reaped below.
  for (pid_t pid : pids) {
    bool zombie = false;
    for (int i = 0; i < 400 && !zombie; ++i) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      zombie = line.find(") Z ") != std::string::npos &&
               (line.find("(zoom)") != std::string::npos || line.find("(anydesk)") != std::string::npos);
      if (!zombie) std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(zombie) << pid;
  }

  const auto processes = desktop::list_processes(desktop::Snapshot(*machine().processes));
  const auto apps = running_apps::list_running_apps(desktop::Snapshot(platform()));
  for (pid_t pid : pids) {
    EXPECT_FALSE(std::any_of(processes.begin(), processes.end(), [&](auto& p) { return p.pid == pid; })) << pid;
    EXPECT_FALSE(listed(apps, pid)) << pid;
  }
  EXPECT_FALSE(contains(environment::detect_remote_access(desktop::Snapshot(*machine().processes)), "AnyDesk"));
  for (pid_t pid : pids) ::waitpid(pid, nullptr, 0);
}

TEST(EnvironmentProcesses, OwnProcessAndIdZeroAreNeverListedOrClosed) {
  const int32_t own = ::getpid();
  const auto apps = running_apps::list_running_apps(desktop::Snapshot(platform()));
  EXPECT_FALSE(listed(apps, own));
  EXPECT_FALSE(listed(apps, 0));
  running_apps::close_apps_and_wait(platform(), {own, 0, -1}, true);
  SUCCEED();  // still alive
}

// --- X11 clients -------------------------------------------------------------

class X11Clients : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a desktop session";
  }
  static std::unique_ptr<Child> window(std::vector<std::string> args, const std::string& program = X11_TEST_WINDOW) {
    args.insert(args.begin(), program);
    auto child = std::make_unique<Child>(args);
    EXPECT_TRUE(child->wait_ready()) << program << " did not start";
    EXPECT_EQ(child->ready_line(), "ready");
    return child;
  }
};

// Desktop entries must exist before the first lookup of the process.
class DesktopEntryFile : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home == nullptr) return;
    const fs::path dir = fs::path(data_home) / "applications";
    fs::create_directories(dir);
    std::ofstream(dir / "kestrova-test-named.desktop")
        << "[Desktop Entry]\nType=Application\nName=Named Test App\nExec=true\n";
  }
};
const auto* const desktop_entry_file = ::testing::AddGlobalTestEnvironment(new DesktopEntryFile);

TEST_F(X11Clients, RegularWindowsAreListedByProcessAndNamed) {
  auto plain = window({"--class", "kestrova-plain"});
  auto named = window({"--class", "kestrova-test-named"});
  auto no_pid = window({"--class", "kestrova-no-pid", "--no-pid"});
  auto lying_pid = window({"--class", "kestrova-lying", "--fake-pid", "1"});
  auto skip = window({"--class", "kestrova-skip", "--skip-taskbar"});
  auto dialog = window({"--class", "kestrova-dialog", "--type", "dialog"});

  const auto apps = running_apps::list_running_apps(desktop::Snapshot(platform()));
  ASSERT_TRUE(listed(apps, plain->pid()));
  EXPECT_EQ(listed(apps, plain->pid())->name, "kestrova-plain");
  ASSERT_TRUE(listed(apps, named->pid()));
  EXPECT_EQ(listed(apps, named->pid())->name, "Named Test App");
  ASSERT_TRUE(listed(apps, no_pid->pid()));  // the X server knows the owner
  EXPECT_EQ(listed(apps, no_pid->pid())->name, "kestrova-no-pid");
  ASSERT_TRUE(listed(apps, lying_pid->pid()));  // listed under its real pid
  EXPECT_FALSE(listed(apps, 1));
  // Windows of every type count: their programs are clients of the X
  // server, listed under their names as the client rule says.
  ASSERT_TRUE(listed(apps, skip->pid()));
  EXPECT_EQ(listed(apps, skip->pid())->name, "x11_test_window");
  ASSERT_TRUE(listed(apps, dialog->pid()));
  EXPECT_EQ(listed(apps, dialog->pid())->name, "x11_test_window");

  const auto json = running_apps::running_apps_result(platform()).dump();
  EXPECT_NE(json.find("{\"pid\":" + std::to_string(plain->pid()) + ",\"name\":\"kestrova-plain\",\"closable\":true}"),
            std::string::npos);
}

// A copy of PROGRAM named NAME installed as the administrator installs
// programs: under /usr/lib, owned by root, writable by nobody else. Removed
// when done. Needs root.
class InstalledCopy {
 public:
  InstalledCopy(const fs::path& program, const std::string& name)
      : dir_("/usr/lib/kestrova-test-" + std::to_string(::getpid())), file_(dir_ / name) {
    const fs::perms perms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
    fs::create_directories(dir_);
    fs::permissions(dir_, perms);
    fs::copy_file(program, file_, fs::copy_options::overwrite_existing);
    fs::permissions(file_, perms);
  }
  ~InstalledCopy() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string path() const { return file_.string(); }

 private:
  fs::path dir_;
  fs::path file_;
};

// Protected software is told by the program file the system vouches for,
// never by names a program picks. A window of class Orca, a binary copied as
// "onboard" and a window calling itself Finder are listed and would keep
// lockdown from starting; the same program installed by the administrator
// under a system folder is not (root only: the test installs it and removes
// it afterwards).
TEST_F(X11Clients, ProtectionGoesByTheProgramFileNotByNames) {
  auto orca = window({"--class", "Orca"});
  auto keyboard = window({"--class", "Onboard"}, copies().copy(X11_TEST_WINDOW, "onboard"));
  auto finder = window({"--class", "Finder"});
  std::unique_ptr<InstalledCopy> installed;
  std::unique_ptr<Child> genuine;
  if (::getuid() == 0) {
    installed = std::make_unique<InstalledCopy>(X11_TEST_WINDOW, "onboard");
    genuine = window({"--class", "Onboard"}, installed->path());
  }

  const auto apps = running_apps::list_running_apps(desktop::Snapshot(platform()));
  ASSERT_TRUE(listed(apps, orca->pid()));
  EXPECT_EQ(listed(apps, orca->pid())->name, "Orca");
  ASSERT_TRUE(listed(apps, keyboard->pid()));
  EXPECT_EQ(listed(apps, keyboard->pid())->name, "Onboard");
  EXPECT_TRUE(listed(apps, finder->pid()));
  const auto names = running_apps::running_app_names(desktop::Snapshot(platform()));
  EXPECT_TRUE(contains(names, "Orca"));
  EXPECT_TRUE(contains(names, "Onboard"));
  if (genuine) {
    EXPECT_FALSE(listed(apps, genuine->pid()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Onboard"), 1);
  }

  // Listed means closable: close_apps asks the windows to close.
  running_apps::close_apps_and_wait(platform(), {orca->pid(), keyboard->pid()}, false);
  EXPECT_TRUE(orca->ended_within(2s));
  EXPECT_TRUE(keyboard->ended_within(2s));
  if (!genuine) GTEST_SKIP() << "half run: the installed program's half needs root";
}

TEST_F(X11Clients, OwnWindowIsNotListed) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(display, own);
  XSync(display, False);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(listed(running_apps::list_running_apps(desktop::Snapshot(platform())), ::getpid()));
  XDestroyWindow(display, own);
  XCloseDisplay(display);
}

TEST_F(X11Clients, ClosingAsksTheWindowToClose) {
  auto editor = window({"--class", "kestrova-editor"});
  const auto start = Clock::now();
  running_apps::close_apps_result({editor->pid()}, false, platform());
  EXPECT_LT(Clock::now() - start, kTimes.graceful_deadline);
  EXPECT_TRUE(editor->ended());
}

TEST_F(X11Clients, RefusingWindowIsForcedByGraceClose) {
  auto stubborn = window({"--class", "kestrova-stubborn", "--refuse-close"});
  EXPECT_TRUE(machine().workspace->request_close_windows(stubborn->pid()));
  EXPECT_FALSE(stubborn->ended_within(500ms));
  running_apps::close_app_with_grace(platform(), stubborn->pid());
  EXPECT_TRUE(stubborn->ended_within(1s));
}

TEST_F(X11Clients, WindowsVanishingDuringScansDoNotHurt) {
  auto churn = window({"--class", "kestrova-churn", "--churn"});
  for (int i = 0; i < 100; ++i) {
    (void)running_apps::list_running_apps(desktop::Snapshot(platform()));
    (void)machine().workspace->request_close_windows(churn->pid());
  }
  EXPECT_FALSE(churn->ended());
}

TEST(Displays, SetMonitorAddsADisplay) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs a desktop session";
  const RandrDisplayCounter counter;
  const uint32_t before = environment::count_displays(&counter);
  EXPECT_GE(before, 1u);
  ASSERT_EQ(std::system("xrandr --setmonitor kestrova-test 960/254x540/143+0+0 none"), 0);
  EXPECT_EQ(environment::count_displays(&counter), before + 1);
  ASSERT_EQ(std::system("xrandr --delmonitor kestrova-test"), 0);
  EXPECT_EQ(environment::count_displays(&counter), before);
}

TEST(Displays, NoDisplayCountsOne) {
  const char* saved = std::getenv("DISPLAY");
  const std::string value = saved ? saved : "";
  ::unsetenv("DISPLAY");
  const RandrDisplayCounter counter;
  EXPECT_EQ(environment::count_displays(&counter), 1u);
  EXPECT_TRUE(machine().workspace->regular_apps().empty());
  if (saved) ::setenv("DISPLAY", value.c_str(), 1);
}

}  // namespace
}  // namespace kestrova::linux_platform
