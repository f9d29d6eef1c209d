// Applications in units, for real: processes placed in control groups named
// like the units GNOME Shell starts applications in, found through
// /proc/PID/cgroup and their desktop entries, and closed as a whole unit.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
#include "adapters/linux/proc_cgroups.h"
#include "running_apps/app_closing.h"
#include "running_apps/running_apps.h"
#include "watch/environment_watch.h"

#ifndef CGROUP2_SUPER_MAGIC
// Older system headers lack this constant. It is the f_type that statfs reports for a mounted
// cgroup v2 filesystem.
#define CGROUP2_SUPER_MAGIC 0x63677270
#endif

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The id ties the two halves together: it names both the desktop entry written in SetUpTestSuite
// and the unit that start() makes, so a listed app can be recognised by kAppName.
const std::string kAppId = "org.kestrova.UnitTest";
const std::string kAppName = "Unit Test Application";
const std::string kHiddenId = "org.kestrova.UnitTestHelper";

// The cgroup v2 hierarchy: /sys/fs/cgroup, or /sys/fs/cgroup/unified where
// the v1 controllers are mounted too. Empty when there is none.
fs::path cgroup2_root() {
  // The filesystem type decides, not the folder's existence: with v1 controllers mounted,
  // /sys/fs/cgroup exists as a tmpfs, fails the check, and the second candidate is tried.
  for (const char* candidate : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
    struct statfs info {};
    if (::statfs(candidate, &info) == 0 && static_cast<unsigned long>(info.f_type) == CGROUP2_SUPER_MAGIC) {
      return candidate;
    }
  }
  return {};
}

// Signal 0 delivers nothing and only checks that the pid exists. A zombie still counts as
// existing, so this turns false only once the ended process has been reaped, which is the Reaper's
// work here.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Children of children end up ours to reap (a subreaper), as a desktop
// session's service manager reaps what it started.
class Reaper {
 public:
  Reaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    thread_ = std::thread([this] {
      while (!stop_) {
        // waitpid returns 0 when children remain but none has ended, and -1 when there are no
        // children, so either ends the inner loop. WNOHANG keeps the thread from blocking, so it
        // sees stop_ within about 20ms.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~Reaper() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Application units under one folder of the v2 hierarchy, removed at the
// end with whatever still runs in them.
class Units {
 public:
  // The test's own pid in the folder name keeps runs at the same time apart.
  explicit Units(const fs::path& root) : base_(root / ("kestrova-it-" + std::to_string(::getpid()))) {
    fs::create_directory(base_);
  }
  ~Units() {
    // Groups made by move() are emptied as well as the units, because a process moved away no
    // longer shows in its unit's cgroup.procs.
    for (const std::vector<fs::path>* groups : {&moved_to_, &units_}) {
      for (const fs::path& group : *groups) {
        std::ifstream procs(group / "cgroup.procs");
        for (pid_t pid; procs >> pid;) ::kill(pid, SIGKILL);
      }
    }
    // SIGKILL takes effect asynchronously, and rmdir refuses a group that still has live
    // processes, so they get time to exit first.
    std::this_thread::sleep_for(200ms);
    // A control group can't be removed while it has child groups. Reverse order takes the latest
    // made first, then come the units that may have held them, and the base folder last.
    for (auto it = moved_to_.rbegin(); it != moved_to_.rend(); ++it) ::rmdir(it->c_str());
    for (const fs::path& unit : units_) ::rmdir(unit.c_str());
    ::rmdir(base_.c_str());
  }

  // Moves PID into the group PATH (made if need be): below the units'
  // folder, or below unit INDEX when one is given.
  bool move(pid_t pid, const std::string& path, std::optional<std::size_t> index = std::nullopt) {
    // With index 0 and path "x.scope" this is the first unit's folder plus /x.scope; without an
    // index, "stray" lands beside the units, in a path that names no application. An index out of
    // range throws from at().
    const fs::path group = (index ? units_.at(*index) : base_) / path;
    if (!fs::exists(group)) {
      fs::create_directories(group);
      // Recorded only when made here, so moving a second process into the same group doesn't queue
      // it for removal twice.
      moved_to_.push_back(group);
    }
    std::ofstream procs(group / "cgroup.procs");
    // The kernel moves a process when its pid is written to cgroup.procs. The flush forces that
    // write now, so a refusal shows up in good() below rather than being lost when the stream
    // closes.
    procs << pid << std::flush;
    return procs.good();
  }

  // Starts ARGV in a new unit app-gnome-<ID>-<pid>.scope, as GNOME Shell
  // does: the process joins the unit before it runs the program.
  pid_t start(const std::string& id, std::vector<std::string> argv) {
    // The last part is a running number, not a process id: the first unit ends in -1.scope and the
    // second in -2.scope, which keeps two units of one id apart.
    const fs::path unit = base_ / ("app-gnome-" + id + "-" + std::to_string(units_.size() + 1) + ".scope");
    fs::create_directory(unit);
    units_.push_back(unit);
    return start_in(units_.size() - 1, std::move(argv));
  }

  // Starts ARGV in unit INDEX, already running.
  pid_t start_in(std::size_t index, std::vector<std::string> argv) {
    // Returns as soon as the fork is done, when the child may not have joined the unit yet. Tests
    // therefore poll members() before they rely on it.
    const fs::path unit = units_.at(index);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child writes its own pid before execv, so the program and whatever it forks later
      // start out inside the unit.
      std::ofstream(unit / "cgroup.procs") << ::getpid() << std::flush;
      std::vector<char*> args;
      // The pointers refer to the strings in argv, which stay alive until execv replaces the
      // process. execv doesn't search PATH, so argv[0] has to be a full path.
      for (std::string& arg : argv) args.push_back(arg.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    return pid;
  }

  // Lists the processes directly in the unit. Those in groups below it are not included, which the
  // scope test uses to prove that its process has left.
  std::vector<pid_t> members(std::size_t index) const {
    std::vector<pid_t> pids;
    std::ifstream procs(units_.at(index) / "cgroup.procs");
    for (pid_t pid; procs >> pid;) pids.push_back(pid);
    return pids;
  }

 private:
  fs::path base_;
  std::vector<fs::path> units_;
  std::vector<fs::path> moved_to_;  // in the order made: parents first
};

class AppUnitsIntegration : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before GIO reads the data folders for the first time.
    data_home_ = fs::temp_directory_path() / ("kestrova-data-" + std::to_string(::getpid()));
    fs::create_directories(data_home_ / "applications");
    // The file name without .desktop is the application id. The tests never launch Exec; they
    // start their own programs in a unit carrying that id.
    std::ofstream(data_home_ / "applications" / (kAppId + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=" << kAppName << "\nExec=true\n";
    std::ofstream(data_home_ / "applications" / (kHiddenId + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Helper\nExec=true\nNoDisplay=true\n";
    ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(data_home_); }

  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no Units folder is attempted without
    // the rights or the hierarchy for it.
    if (::geteuid() != 0) GTEST_SKIP() << "making control groups needs root";
    root_ = cgroup2_root();
    if (root_.empty()) GTEST_SKIP() << "no cgroup v2 hierarchy";
  }

  ports::Platform platform() const { return machine_.platform(); }

  static fs::path data_home_;
  fs::path root_;
  // Units objects live in the test bodies and are destroyed before this member, so the processes
  // their destructor kills are still reaped.
  Reaper reaper_;
  LinuxPlatform machine_ = make_linux_platform();
};

fs::path AppUnitsIntegration::data_home_;

std::vector<running_apps::RunningApp> named(const std::vector<running_apps::RunningApp>& apps,
                                            const std::string& name) {
  std::vector<running_apps::RunningApp> found;
  for (const running_apps::RunningApp& app : apps) {
    // Keeps duplicates on purpose: the size of the result is how the tests tell one entry per unit
    // from one entry per process.
    if (app.name == name) found.push_back(app);
  }
  return found;
}

TEST_F(AppUnitsIntegration, AnApplicationUnitIsListedOnceAndClosedWhole) {
  Units units(root_);
  // A launcher shell with two children, one of which ignores SIGTERM.
  const pid_t shell = units.start(kAppId, {"/bin/sh", "-c", std::string(IGNORE_TERM) + " & sleep 600 & wait"});
  const pid_t helper = units.start(kHiddenId, {"/bin/sleep", "600"});
  // Never joins a unit, so it stays in the test's own group and shows whether closing reaches too
  // far.
  const pid_t outside = ::fork();
  if (outside == 0) {
    ::execl("/bin/sleep", "sleep", "600", nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(([&] {
    // Waits at most 100 times 20ms, about two seconds, for the shell and both children. The count
    // is then read again, so a timeout fails the assertion.
    for (int i = 0; i < 100 && units.members(0).size() < 3; ++i) std::this_thread::sleep_for(20ms);
    return units.members(0).size() == 3;
  }()));

  const std::vector<running_apps::RunningApp> listed = running_apps::list_running_apps(desktop::Snapshot(platform()));
  const std::vector<running_apps::RunningApp> ours = named(listed, kAppName);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].pid, shell);  // the unit's lowest pid: its first process
  EXPECT_TRUE(ours[0].closable);
  EXPECT_TRUE(named(listed, "Helper").empty()) << "NoDisplay entries are no applications";
  // Checks by pid too, in case the hidden helper were listed under some name other than "Helper".
  for (const running_apps::RunningApp& app : listed) EXPECT_NE(app.pid, helper);

  // Taken before closing, since the unit can't name its former members once they have ended.
  const std::vector<pid_t> members = units.members(0);
  running_apps::close_app_with_grace(platform(), shell, running_apps::ClosingTimes{300ms});
  // Leaves the Reaper several of its 20ms rounds to collect the ended processes, which alive()
  // would otherwise still report.
  std::this_thread::sleep_for(200ms);
  for (pid_t pid : members) EXPECT_FALSE(alive(pid)) << pid << " of the unit still runs";
  EXPECT_TRUE(alive(outside)) << "a process outside the unit was ended";
  EXPECT_TRUE(alive(helper)) << "another unit was ended";
  EXPECT_TRUE(named(running_apps::list_running_apps(desktop::Snapshot(platform())), kAppName).empty());
  ::kill(outside, SIGKILL);
}

// Wherever in its unit a process goes, it is still that application: a unit
// of one process moved into a scope below it is listed, and closing it ends
// the process there.
TEST_F(AppUnitsIntegration, AProcessInAScopeBelowItsUnitIsStillTheApplication) {
  Units units(root_);
  const pid_t app = units.start(kAppId, {"/bin/sleep", "600"});
  ASSERT_TRUE(([&] {
    for (int i = 0; i < 100 && units.members(0).empty(); ++i) std::this_thread::sleep_for(20ms);
    return !units.members(0).empty();
  }()));
  ASSERT_TRUE(units.move(app, "x.scope", 0));
  // Makes sure the listing below can't succeed by finding the process in the unit's own
  // cgroup.procs.
  ASSERT_TRUE(units.members(0).empty());

  const std::vector<running_apps::RunningApp> ours =
      named(running_apps::list_running_apps(desktop::Snapshot(platform())), kAppName);
  ASSERT_EQ(ours.size(), 1u);
  EXPECT_EQ(ours[0].pid, app);

  running_apps::close_app_with_grace(platform(), app, running_apps::ClosingTimes{300ms});
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(alive(app));
}

// During a test, a process that leaves its application's unit for a group of
// no application is reported as an application started anew and closed,
// though nothing lists it any more.
TEST_F(AppUnitsIntegration, TheWatchReportsAndClosesAProcessThatLeavesItsUnit) {
  Units units(root_);
  const pid_t first = units.start(kAppId, {"/bin/sleep", "600"});
  ASSERT_TRUE(([&] {
    for (int i = 0; i < 100 && units.members(0).empty(); ++i) std::this_thread::sleep_for(20ms);
    return !units.members(0).empty();
  }()));
  // Started only after the first process is in the unit, so that the first is the one the unit is
  // listed under.
  const pid_t second = units.start_in(0, {"/bin/sleep", "600"});
  ASSERT_TRUE(([&] {
    for (int i = 0; i < 100 && units.members(0).size() < 2; ++i) std::this_thread::sleep_for(20ms);
    return units.members(0).size() == 2;
  }()));

  lockdown::Lockdown lockdown;
  lockdown.active = true;
  lockdown.generation = 1;
  std::vector<std::pair<std::string, std::string>> events;
  // The callbacks only record and end nothing, so both processes outlive the first pass and the
  // second can still be moved.
  std::vector<int32_t> closed;
  ports::Platform watched_platform = platform();
  // Changes this test's own Platform value; the one held by machine_ is untouched.
  watched_platform.displays = nullptr;
  watched_platform.windows = nullptr;
  watch::WatchContext watched{
      lockdown,
      watched_platform,
      [&](lockdown::LockdownEvent e) { events.emplace_back(std::move(e.kind), e.detail.value_or("")); },
      [&](int32_t pid) { closed.push_back(pid); },
      {},
      {},
      {},
      {},
  };
  watch::EnvironmentWatch watch(std::move(watched), 1);
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(std::count(closed.begin(), closed.end(), first), 1) << "the unit is listed under its first process";
  EXPECT_EQ(std::count(closed.begin(), closed.end(), second), 0);

  ASSERT_TRUE(units.move(second, "stray"));
  ASSERT_TRUE(watch.run_pass());
  // The extra pass shows that the stray process is reported once, not on each pass: its count in
  // closed must still be 1.
  ASSERT_TRUE(watch.run_pass());
  EXPECT_EQ(std::count(closed.begin(), closed.end(), second), 1);
  // One launch for the unit under its first process and one for the process that left, both
  // carrying the application's name.
  EXPECT_EQ(std::count(events.begin(), events.end(), std::pair<std::string, std::string>{"app-launched", kAppName}), 2);
  ::kill(second, SIGKILL);
}

TEST(ProcCgroupsFile, TakesTheV2LineElseTheServiceManagersV1Line) {
  struct Case {
    const char* file;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-a-1.scope\n",
       "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-a-1.scope"},
      // Hybrid: v1 controllers, the service manager's named hierarchy, and v2.
      {"12:memory:/user.slice\n1:name=systemd:/user.slice/x/app-gnome-b-2.scope\n0::/user.slice/x/app-gnome-b-2.scope\n",
       "/user.slice/x/app-gnome-b-2.scope"},
      // v1 only.
      {"4:cpu,cpuacct:/\n1:name=systemd:/user.slice/session-2.scope\n", "/user.slice/session-2.scope"},
      // A path with a colon in it.
      {"0::/user.slice/dbus-:1.2-org.gnome.X@0.service\n", "/user.slice/dbus-:1.2-org.gnome.X@0.service"},
      {"", std::nullopt},
      {"garbage\n3:pids\n", std::nullopt},
      {"5:memory:/only/a/controller\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(service_manager_cgroup(c.file), c.path) << c.file;
}

TEST(ProcCgroupsFile, FindsTheMountOfTheHierarchyThePathsComeFrom) {
  // In each line the fourth field is the root inside the filesystem and the fifth the mount point.
  // Optional fields such as shared:9 may come before the lone dash, so the type has to be looked
  // up after it. \040 is an octal escape for a space, hence "/srv/cgroup two".
  const std::string mounts =
      "31 22 0:28 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
      "32 31 0:29 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n"
      "40 31 0:37 / /sys/fs/cgroup/systemd rw - cgroup cgroup rw,xattr,name=systemd\n"
      "41 31 0:38 /inner /srv/cgroup\\040two rw shared:9 - cgroup2 cgroup2 rw\n";
  struct Case {
    const char* own;
    std::optional<CgroupMount> mount;
  };
  const Case cases[] = {
      {"0::/user.slice\n", CgroupMount{"/srv/cgroup two", "/inner"}},
      {"1:name=systemd:/user.slice\n0::/user.slice\n", CgroupMount{"/srv/cgroup two", "/inner"}},
      {"4:memory:/\n1:name=systemd:/user.slice\n", CgroupMount{"/sys/fs/cgroup/systemd", "/"}},
      {"4:memory:/\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(find_cgroup_mount(c.own, mounts), c.mount) << c.own;
  // The process's path comes from v2 but only a v1 mount exists, so the named systemd hierarchy
  // must not be taken in its place.
  EXPECT_EQ(find_cgroup_mount("0::/\n", "40 31 0:37 / /x rw - cgroup cgroup rw,name=systemd\n"), std::nullopt);
}

TEST(ProcCgroupsFile, ReadsTheWantedGroupsOfTheMountedHierarchy) {
  const fs::path root = fs::temp_directory_path() / ("kestrova-cgroups-" + std::to_string(::getpid()));
  // Clears what an earlier run with the same pid may have left behind.
  fs::remove_all(root);
  const fs::path proc = root / "proc";
  const fs::path tree = root / "cg";
  fs::create_directories(proc / "self");
  std::ofstream(proc / "self" / "cgroup") << "1:name=systemd:/user.slice\n0::/user.slice\n";
  // With "/" as the mount's root, group "/user.slice/x" is simply the folder user.slice/x under
  // tree.
  std::ofstream(proc / "self" / "mountinfo") << "41 31 0:38 / " << tree.string() << " rw - cgroup2 cgroup2 rw\n";
  auto group = [&](const std::string& path, const std::string& procs) {
    fs::create_directories(tree / path);
    // Opening the stream truncates the file, so calling group() again for a path replaces its
    // process list.
    std::ofstream(tree / path / "cgroup.procs") << procs;
  };
  group("", "1\n2\n");
  group("user.slice/app-gnome-a-10.scope", "12\n13\n");
  group("user.slice/app-gnome-a-10.scope/tab", "14\n");
  group("user.slice/app-gnome-b-20.scope", "");
  group("user.slice/session-2.scope", "20\n");

  ProcCgroups cgroups(proc.string());
  auto groups = cgroups.groups_where([](std::string_view path) { return path.find("app-") != std::string_view::npos; });
  ASSERT_TRUE(groups.has_value());
  // Sorted so that the comparison doesn't depend on the order in which the folders are walked.
  std::sort(groups->begin(), groups->end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // The nested tab group is an entry of its own, and its 14 is not added to the parent.
  // app-gnome-b-20.scope matches the filter but has no processes, so it is left out.
  EXPECT_EQ(*groups, (std::vector<ports::CgroupMembers>{{"/user.slice/app-gnome-a-10.scope", {12, 13}},
                                                        {"/user.slice/app-gnome-a-10.scope/tab", {14}}}));

  // Text that is no list of processes is no answer: the caller reads each process instead.
  group("user.slice/app-gnome-b-20.scope", "12\nbroken\n");
  // One bad file voids the whole answer, even though 12 could be read from it and the other groups
  // are sound.
  EXPECT_EQ(cgroups.groups_where([](std::string_view) { return true; }), std::nullopt);
  EXPECT_EQ(ProcCgroups((root / "absent").string()).groups_where([](std::string_view) { return true; }), std::nullopt);
  fs::remove_all(root);
}

TEST(SessionFromEnvironment, SessionTypeFirstThenTheWaylandSocket) {
  using ports::DisplayServer;
  struct Case {
    std::optional<std::string> session_type, wayland_display;
    DisplayServer server;
  };
  // Only "wayland" and "x11" settle the matter; "tty" falls through to the socket name. An empty
  // WAYLAND_DISPLAY counts as unset and gives X11.
  const Case cases[] = {
      {"wayland", std::nullopt, DisplayServer::Wayland},
      {"x11", "wayland-0", DisplayServer::X11},
      {"tty", "wayland-0", DisplayServer::Wayland},
      {std::nullopt, "wayland-1", DisplayServer::Wayland},
      {std::nullopt, "", DisplayServer::X11},
      {std::nullopt, std::nullopt, DisplayServer::X11},
  };
  for (const Case& c : cases) {
    // The lookup is passed in as a function, so the cases don't depend on or change the real
    // environment.
    const auto info = session_from_environment([&](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "XDG_SESSION_TYPE") return c.session_type;
      if (std::string(name) == "WAYLAND_DISPLAY") return c.wayland_display;
      if (std::string(name) == "XDG_CURRENT_DESKTOP") return "ubuntu:GNOME";
      return std::nullopt;
    });
    EXPECT_EQ(info.display_server, c.server) << c.session_type.value_or("-") << " " << c.wayland_display.value_or("-");
    EXPECT_EQ(info.desktop, "ubuntu:GNOME");
  }
}

}  // namespace
}  // namespace kestrova::linux_platform
