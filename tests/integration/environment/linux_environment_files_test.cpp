// The /proc and firmware readers over fixture folders built by the tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "adapters/linux/deadline_reads.h"
#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/environment_allowlist.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/proc_text.h"
#include "adapters/linux/session_bus_starts.h"
#include "adapters/linux/system_program.h"
#include "desktop/snapshot.h"
#include "environment/detections.h"
#include "fakes/quiet_stores.h"
#include "running_apps/running_apps.h"

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;

class FixtureFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // In memory where the system offers it: removing a crowd of thousands of
    // process folders from a disk takes seconds.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    root_ = base / ("kestrova-fixture-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& relative, std::string_view text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  fs::path root_;
};

using ProcFixture = FixtureFolder;

// No desktop, and signals that reach nobody: the process table alone decides.
struct NoDesktop : ports::Workspace, ports::ProcessSignals {
  std::vector<ports::WorkspaceApp> regular_apps() const override { return {}; }
  bool request_close_windows(int32_t) const override { return false; }
  bool is_alive(int32_t) const override { return false; }
  void terminate(int32_t) const override {}
  void kill(int32_t) const override {}
};
using DmiFixture = FixtureFolder;

std::string status_with_uids(std::string_view uids, int32_t tracer = 0, uint64_t vm_size = 10000) {
  return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nTracerPid:\t" + std::to_string(tracer) + "\nUid:\t" +
         std::string(uids) + "\nGid:\t0\t0\t0\t0\nVmSize:\t  " + std::to_string(vm_size) +
         " kB\nVmExe:\t      20 kB\nVmLib:\t    2000 kB\n";
}

// The first fields of /proc/PID/stat as the kernel writes them.
std::string stat_line(int32_t pid, std::string_view name, char state = 'S', uint64_t start_time = 3121) {
  return std::to_string(pid) + " (" + std::string(name) + ") " + state + " 1 " + std::to_string(pid) + " " +
         std::to_string(pid) + " 0 -1 4194304 120 0 0 0 1 0 0 0 20 0 1 0 " + std::to_string(start_time) +
         " 9326592 1313\n";
}

TEST_F(ProcFixture, ListsNumericEntriesWithTheirNameAndEffectiveUid) {
  write("12/stat", stat_line(12, "bash"));
  write("12/status", status_with_uids("1000\t1000\t1000\t1000"));
  write("345/stat", stat_line(345, "TeamViewer_Serv"));
  write("345/status", status_with_uids("1000\t0\t0\t0"));  // effective uid is root
  write("346/status", status_with_uids("0\t0\t0\t0"));     // no stat: not listed
  write("self/stat", stat_line(1, "self"));
  write("abc/stat", stat_line(1, "abc"));
  write("0/stat", stat_line(0, "zero"));
  write("12x/stat", stat_line(12, "junk"));
  write("cpuinfo", "flags : fpu\n");
  ProcProcessTable table(root_.string());

  auto ids = table.process_ids();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{12, 345, 346}));
  EXPECT_EQ(table.process_stat(12), (ports::ProcessStat{"bash", 'S', 3121, 1}));
  EXPECT_EQ(table.process_stat(345), (ports::ProcessStat{"TeamViewer_Serv", 'S', 3121, 1}));
  EXPECT_EQ(table.process_stat(346), std::nullopt);
  EXPECT_EQ(table.process_stat(999), std::nullopt);
  EXPECT_EQ(table.process_stat(-1), std::nullopt);
  // The folder's owner is the process's user; a root-owned folder may hide a
  // non-dumpable process of another user, which only its status reveals.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown((root_ / "12").c_str(), 1000, 1000), 0);
    EXPECT_EQ(table.process_uid(12), 1000u);
    EXPECT_EQ(table.process_uid(345), 0u);
  } else {
    // The fixture's folders belong to the user running the test, and the
    // folder's owner answers for everyone but root.
    EXPECT_EQ(table.process_uid(12), ::getuid());
    EXPECT_EQ(table.process_uid(345), ::getuid());
  }
  EXPECT_EQ(table.process_uid(999), std::nullopt);

  auto entries = desktop::list_processes(desktop::Snapshot(table));
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  EXPECT_EQ(entries, (std::vector<desktop::ProcessEntry>{{"bash", 12}, {"TeamViewer_Serv", 345}}));
}

TEST_F(ProcFixture, MissingRootGivesNothing) {
  ProcProcessTable table((root_ / "absent").string());
  EXPECT_TRUE(table.process_ids().empty());
  EXPECT_TRUE(desktop::list_processes(desktop::Snapshot(table)).empty());
}

TEST_F(ProcFixture, RealProcShowsThisProcess) {
  ProcProcessTable table;
  const auto entries = desktop::list_processes(desktop::Snapshot(table));
  const int32_t own = table.current_pid();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](auto& e) { return e.pid == own; }));
  EXPECT_EQ(table.process_uid(own), table.current_uid());
  EXPECT_TRUE(desktop::is_same_user(desktop::Snapshot(table), own));
}

// Account names come from the system's user database; a uid it does not know
// is told by number.
TEST(ProcAccounts, NamesFromTheUserDatabase) {
  ProcProcessTable table;
  EXPECT_EQ(table.account_name(0), "root");
  const std::optional<std::string> own = table.account_name(table.current_uid());
  ASSERT_TRUE(own.has_value());
  EXPECT_FALSE(own->empty());
  EXPECT_EQ(table.account_name(3999999999u), std::nullopt);
  EXPECT_EQ(desktop::Snapshot(table).account_name(3999999999u), "uid 3999999999");
}

// A test taker who starts thousands of idle processes before a tool must not
// push the tool out of sight: every process is read, the newest included.
TEST_F(ProcFixture, TheNewestOfMoreThan4096ProcessesIsSeen) {
  constexpr int32_t kIdle = 4101;
  for (int32_t pid = 1; pid <= kIdle; ++pid) write(std::to_string(pid) + "/stat", stat_line(pid, "sleep"));
  write("4102/stat", stat_line(4102, "zoom"));
  write("4103/stat", stat_line(4103, "anydesk"));
  ProcProcessTable table(root_.string());

  const auto entries = desktop::list_processes(desktop::Snapshot(table));
  EXPECT_EQ(entries.size(), 4103u);
  EXPECT_TRUE(
      std::any_of(entries.begin(), entries.end(), [](auto& e) { return e.pid == 4103 && e.name == "anydesk"; }));
  EXPECT_EQ(environment::detect_remote_access(desktop::Snapshot(table)), std::vector<std::string>{"AnyDesk"});
  // The list lockdown entry refuses on, and running_apps answers with.
  const NoDesktop desktop;
  fakes::QuietStores stores;
  const auto apps =
      running_apps::list_running_apps(desktop::Snapshot(fakes::platform_of(table, desktop, desktop, stores)));
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, 4102);
  EXPECT_EQ(apps[0].name, "Zoom");
}

// A process that has ended but is not yet reaped (state Z) is not running.
TEST_F(ProcFixture, EndedProcessesAreNotListed) {
  write("20/stat", stat_line(20, "zoom", 'Z'));
  write("21/stat", stat_line(21, "anydesk", 'X'));
  write("22/stat", stat_line(22, "zoom", 'S'));
  write("23/stat", stat_line(23, "anydesk", 'D'));
  ProcProcessTable table(root_.string());
  EXPECT_EQ(table.process_stat(20), std::nullopt);
  EXPECT_EQ(table.process_stat(21), std::nullopt);
  auto entries = desktop::list_processes(desktop::Snapshot(table));
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  EXPECT_EQ(entries, (std::vector<desktop::ProcessEntry>{{"zoom", 22}, {"anydesk", 23}}));
}

// A root-owned folder under /usr/lib for the length of one test (root only).
class SystemFolder {
 public:
  explicit SystemFolder(const std::string& name, fs::perms perms = fs::perms::owner_all | fs::perms::group_read |
                                                                   fs::perms::group_exec | fs::perms::others_read |
                                                                   fs::perms::others_exec)
      : path_("/usr/lib/kestrova-test-" + std::to_string(::getpid()) + "-" + name) {
    fs::create_directories(path_);
    fs::permissions(path_, perms);
  }
  ~SystemFolder() { fs::remove_all(path_); }
  std::string copy(const fs::path& from, const std::string& name, fs::perms perms) const {
    fs::copy_file(from, path_ / name, fs::copy_options::overwrite_existing);
    fs::permissions(path_ / name, perms);
    return (path_ / name).string();
  }

 private:
  fs::path path_;
};

constexpr fs::perms kProgramPerms = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec;

// The account the fixture's processes are judged for: not the owner of the
// fixture's folders, so the account is read from each status file.
const uid_t kOwnAccount = ::geteuid() + 1000;

// A process in a fixture /proc: what the kernel would show of it. Of the
// user's own account, with a plain environment and its executable mapped,
// unless told otherwise.
struct FakeProcess {
  FakeProcess(std::string exe_path, std::string args) : exe(std::move(exe_path)), cmdline(std::move(args)) {}
  FakeProcess& account(uid_t id) {
    uid = id;
    return *this;
  }
  FakeProcess& with_env(std::string_view variable) {
    environ = *environ + std::string(variable) + '\0';
    return *this;
  }
  FakeProcess& mapping(std::string line) {
    extra_maps += line;
    return *this;
  }
  FakeProcess& only_maps(std::string text) {
    maps = std::move(text);
    return *this;
  }
  FakeProcess& holding(int fd, std::string path) {
    fds.emplace_back(fd, std::move(path));
    return *this;
  }
  FakeProcess& unreadable() {
    environ.reset();
    return *this;
  }
  FakeProcess& started(uint64_t ticks) {
    start_time = ticks;
    return *this;
  }
  // Links of PID/ns/mnt, PID/ns/user and PID/root other than this process's.
  FakeProcess& in_namespaces(std::string mount, std::string user, std::string root_folder = "/") {
    mount_namespace = std::move(mount);
    user_namespace = std::move(user);
    root = std::move(root_folder);
    return *this;
  }
  FakeProcess& traced_by(int32_t pid) {
    tracer = pid;
    return *this;
  }

  std::string exe;  // where PID/exe leads
  std::string cmdline;
  uid_t uid = kOwnAccount;
  std::optional<std::string> environ = std::string("PATH=/usr/bin:/bin\0HOME=/home/u\0", 32);
  std::optional<std::string> maps;
  std::string extra_maps;
  std::vector<std::pair<int, std::string>> fds;
  uint64_t start_time = 3121;
  // Unset: the same as this process's.
  std::optional<std::string> mount_namespace;
  std::optional<std::string> user_namespace;
  std::string root = "/";
  int32_t tracer = 0;
};

// A line of /proc/PID/maps.
std::string map_line(std::string_view perms, std::string_view path, std::string_view inode = "247498") {
  return "556418d5b000-556418d61000 " + std::string(perms) + " 00002000 fe:00 " + std::string(inode) +
         "                     " + std::string(path) + "\n";
}

class SystemProgramFixture : public FixtureFolder {
 protected:
  void place(int32_t pid, const FakeProcess& process) {
    const std::string dir = std::to_string(pid);
    fs::remove_all(root_ / dir);
    write(dir + "/stat", stat_line(pid, "onboard", 'S', process.start_time));
    write(dir + "/cmdline", process.cmdline);
    const std::string uid = std::to_string(process.uid);
    write(dir + "/status", status_with_uids(uid + "\t" + uid + "\t" + uid + "\t" + uid, process.tracer));
    // Neither environment nor maps can be read of another account's process.
    if (process.environ) {
      write(dir + "/environ", *process.environ);
      write(dir + "/maps", process.maps ? *process.maps
                                        : map_line("r--p", process.exe) + map_line("r-xp", process.exe) +
                                              "7ffd1a9f2000-7ffd1a9f4000 r-xp 00000000 00:00 0                  "
                                              "        [vdso]\n" +
                                              process.extra_maps);
    }
    fs::create_directories(root_ / dir / "fd");
    for (const auto& [fd, target] : process.fds) fs::create_symlink(target, root_ / dir / "fd" / std::to_string(fd));
    fs::create_symlink(process.exe, root_ / dir / "exe");
    fs::create_directories(root_ / dir / "ns");
    fs::create_symlink(process.mount_namespace.value_or(fs::read_symlink("/proc/self/ns/mnt")), root_ / dir / "ns/mnt");
    fs::create_symlink(process.user_namespace.value_or(fs::read_symlink("/proc/self/ns/user")),
                       root_ / dir / "ns/user");
    fs::create_symlink(process.root, root_ / dir / "root");
  }
};

// Which program a process runs is told by the files the kernel shows it
// running, never by a name the process picks; for the user's own processes,
// also by what was loaded into them and which script they hold.
TEST_F(SystemProgramFixture, SystemProgramIsToldByWhatTheProcessRuns) {
  using namespace std::string_literals;
  const std::string kWebProcess = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess";
  using namespace std::string_view_literals;
  // A copy of a system program, named after an assistive tool, in a folder
  // of the user's.
  const std::string copy = (root_ / "onboard").string();
  fs::copy_file("/usr/bin/env", copy);
  const std::string env = "/usr/bin/env";
  const uid_t other = ::geteuid() + 1;
  auto plain = [&] { return FakeProcess(env, "env\0"s); };

  struct Case {
    std::string what;
    FakeProcess process;
    std::optional<std::string> name;
  };
  const std::vector<Case> cases = {
      {"a system program", plain(), "env"},
      {"a copy in the user's folder", FakeProcess(copy, "onboard\0"s), std::nullopt},
      {"a program that is gone", FakeProcess((root_ / "gone").string(), "gone\0"s), std::nullopt},
      // Variables: only names a session sets that load no code are allowed.
      {"LD_PRELOAD", plain().with_env("LD_PRELOAD=/home/u/x.so"), std::nullopt},
      {"LD_LIBRARY_PATH", plain().with_env("LD_LIBRARY_PATH=/home/u"), std::nullopt},
      {"GTK3_MODULES naming a file", plain().with_env("GTK3_MODULES=/home/u/m.so"), std::nullopt},
      {"GTK_MODULES naming system modules", plain().with_env("GTK_MODULES=gail:canberra-gtk-module"), "env"},
      {"PYTHONPATH", plain().with_env("PYTHONPATH=/home/u"), std::nullopt},
      {"an exported bash function", plain().with_env("BASH_FUNC_gzip%%=() { x; }"), std::nullopt},
      {"a versioned LUA_INIT", plain().with_env("LUA_INIT_5_4=@/home/u/x.lua"), std::nullopt},
      {"an empty LD_PRELOAD", plain().with_env("LD_PRELOAD="), "env"},
      {"a session's variables",
       plain()
           .with_env("XDG_DATA_DIRS=/usr/share")
           .with_env("LC_TIME=C")
           .with_env("INVOCATION_ID=1")
           .with_env("QT_IM_MODULE=ibus")
           .with_env("GNOME_DESKTOP_SESSION_ID=this-is-deprecated"),
       "env"},
      {"an input-method module named by path", plain().with_env("QT_IM_MODULE=/home/u/im.so"), std::nullopt},
      {"a variable no list of code-loading names knows", plain().with_env("VK_LAYER_PATH=/home/u"), std::nullopt},
      {"a trace prompt that runs a command", plain().with_env("SHELLOPTS=xtrace").with_env("PS4=$(x)"), std::nullopt},
      {"an unknown name with a harmless value", plain().with_env("NOTES=1"), std::nullopt},
      // Files mapped into it.
      {"a user's library mapped executable", plain().mapping(map_line("r-xp", copy, "77")), std::nullopt},
      {"a system library replaced since", plain().mapping(map_line("r-xp", env + " (deleted)")), std::nullopt},
      {"code in a memfd", plain().mapping(map_line("r-xp", "/memfd:jit (deleted)", "1025")), std::nullopt},
      {"the user's data files mapped read-only",
       plain().mapping(map_line("r--p", copy, "77")).mapping(map_line("rw-s", "/home/u/.config/dconf/user", "78")),
       "env"},
      // Code no file holds: copied in, or written by a compiler. Only a
      // program that compiles code as it runs is expected to have it.
      {"anonymous executable memory", plain().mapping("7f0000000000-7f0000001000 rwxp 00000000 00:00 0 \n"),
       std::nullopt},
      {"executable heap", plain().mapping("55d000000000-55d000021000 rwxp 00000000 00:00 0      [heap]\n"),
       std::nullopt},
      {"anonymous executable memory in the web view's process",
       FakeProcess(kWebProcess, "WebKitWebProcess\0"s).mapping("7f0000000000-7f0000001000 rwxp 00000000 00:00 0 \n"),
       "WebKitWebProcess"},
      {"a traced process", plain().traced_by(4242), std::nullopt},
      {"another account's traced process", plain().account(other).unreadable().traced_by(4242), "env"},
      {"maps not in the kernel's form", plain().only_maps("7f0000000000-7f0000001000 r-xp\n"), std::nullopt},
      {"the user's process, unreadable", plain().unreadable(), std::nullopt},
      // Namespaces of its own, where the user's files can stand at system
      // paths (unshare -rm, then mount --bind).
      {"in another mount namespace", plain().in_namespaces("mnt:[4026532999]", fs::read_symlink("/proc/self/ns/user")),
       std::nullopt},
      {"in another user namespace", plain().in_namespaces(fs::read_symlink("/proc/self/ns/mnt"), "user:[4026532998]"),
       std::nullopt},
      {"under another root",
       plain().in_namespaces(fs::read_symlink("/proc/self/ns/mnt"), fs::read_symlink("/proc/self/ns/user"),
                             "/home/u/root"),
       std::nullopt},
      // Another account's: unreadable, and out of the user's reach.
      {"another account's process", plain().account(other).unreadable(), "env"},
      {"another account's Python on a system script",
       FakeProcess("/usr/bin/python3", "python3\0-Es\0/usr/bin/env\0"s).account(other).unreadable(), "env"},
      {"another account's Python on a user's script",
       FakeProcess("/usr/bin/python3", "python3\0"s + copy + "\0"s).account(other).unreadable(), std::nullopt},
      // Interpreters of the user's.
      {"a shell holding its system script", FakeProcess("/bin/sh", "/bin/sh\0-e\0/usr/bin/env\0"s).holding(10, env),
       "env"},
      {"a shell not holding the script its arguments name",
       FakeProcess("/bin/sh", "/bin/sh\0/usr/bin/env\0"s).holding(10, "/usr/bin/python3"), std::nullopt},
      {"a shell holding a script its arguments do not name",
       FakeProcess("/bin/sh", "/bin/sh\0-c\0. /usr/bin/env\0"s).holding(10, env), std::nullopt},
      {"Python naming a system script", FakeProcess("/usr/bin/python3", "python3\0/usr/bin/env\0"s), std::nullopt},
      {"Python naming a system script it holds",
       FakeProcess("/usr/bin/python3", "python3\0/usr/bin/env\0"s).holding(3, env), std::nullopt},
      {"Perl naming a system script", FakeProcess("/usr/bin/perl", "perl\0-w\0/usr/bin/env\0"s), std::nullopt},
  };
  int32_t pid = 10;
  for (const Case& c : cases) {
    place(pid, c.process);
    EXPECT_EQ(SystemPrograms(root_.string(), kOwnAccount).name(pid), c.name) << c.what;
    ++pid;
  }
  write("99/stat", stat_line(99, "kthreadd"));  // no executable at all
  EXPECT_EQ(system_program_name(root_.string(), 99), std::nullopt);
  EXPECT_EQ(system_program_name(root_.string(), 98), std::nullopt);
}

// Kept answers follow an exec (another file, or an interpreter's other
// script) and a library opened late; a shell seen before it opened its script
// is asked again.
TEST_F(SystemProgramFixture, SystemProgramsKeepAnAnswerOnlyWhileTheProcessRunsTheSameThing) {
  using namespace std::string_literals;
  const std::string copy = (root_ / "onboard").string();
  fs::copy_file("/usr/bin/env", copy);
  const uid_t other = ::geteuid() + 1;
  SystemPrograms programs(root_.string(), kOwnAccount);
  place(20, FakeProcess("/usr/bin/env", "env\0"s));
  place(21, FakeProcess("/usr/bin/python3", "python3\0/usr/bin/env\0"s).account(other).unreadable());
  place(22, FakeProcess("/usr/bin/env", "env\0"s));
  place(23, FakeProcess("/bin/sh", "sh\0/usr/bin/env\0"s));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(programs.name(20), "env");
    EXPECT_EQ(programs.name(21), "env");
    EXPECT_EQ(programs.name(22), "env");
    EXPECT_EQ(programs.name(23), std::nullopt);
  }
  EXPECT_EQ(programs.full_checks(), 5U);  // the shell twice

  place(20, FakeProcess(copy, "onboard\0"s));  // exec of a copy
  // The same interpreter, inline code.
  place(21, FakeProcess("/usr/bin/python3", "python3\0-c\0pass\0"s).account(other).unreadable());
  // A library opened late changes the size of the process's memory.
  write("22/maps", map_line("r-xp", "/usr/bin/env") + map_line("r-xp", copy, "77"));
  const std::string own = std::to_string(kOwnAccount);
  write("22/status", status_with_uids(own + "\t" + own + "\t" + own + "\t" + own, 0, 10100));
  fs::create_symlink("/usr/bin/env", root_ / "23" / "fd" / "10");
  EXPECT_EQ(programs.name(20), std::nullopt);
  EXPECT_EQ(programs.name(21), std::nullopt);
  EXPECT_EQ(programs.name(22), std::nullopt);
  EXPECT_EQ(programs.name(23), "env");
  // The copy is refused by its path alone; the late library is found
  // without a full check.
  EXPECT_EQ(programs.full_checks(), 7U);
  write("22/maps", map_line("r-xp", "/usr/bin/env"));
  EXPECT_EQ(programs.name(22), std::nullopt);  // once loaded, its code may be anywhere

  // Memory whose sizes stay the same is not read again for a while, and
  // then it is; a tracer, once seen, is never forgotten.
  place(25, FakeProcess("/usr/bin/env", "env\0"s));
  EXPECT_EQ(programs.name(25), "env");
  const std::size_t reads = programs.maps_reads();
  for (int call = 0; call < 14; ++call) EXPECT_EQ(programs.name(25), "env");
  EXPECT_EQ(programs.maps_reads(), reads);
  write("25/maps", map_line("r-xp", "/usr/bin/env") + "7f0000000000-7f0000001000 r-xp 00000000 00:00 0 \n");
  EXPECT_EQ(programs.name(25), "env");         // the same sizes (an mprotect): not seen yet...
  EXPECT_EQ(programs.name(25), std::nullopt);  // ...but at the next reading
  place(26, FakeProcess("/usr/bin/env", "env\0"s));
  EXPECT_EQ(programs.name(26), "env");
  write("26/status", status_with_uids(own + "\t" + own + "\t" + own + "\t" + own, 26));
  EXPECT_EQ(programs.name(26), std::nullopt);
  write("26/status", status_with_uids(own + "\t" + own + "\t" + own + "\t" + own));
  EXPECT_EQ(programs.name(26), std::nullopt);

  // Pids come round again: a later process under pid 24 runs the same file
  // with a code-loading variable; what was known of the first is not its.
  place(24, FakeProcess("/usr/bin/env", "env\0"s));
  EXPECT_EQ(programs.name(24), "env");
  place(24, FakeProcess("/usr/bin/env", "env\0"s).with_env("BASH_ENV=/home/u/x").started(98765));
  EXPECT_EQ(programs.name(24), std::nullopt);
}

// A file that never answers (here a pipe nobody writes to; for a process,
// its arguments or environment backed by a FUSE server's file) costs one
// wait, once: its reader is left behind and the path is not read again
// while it is stuck; other files still read.
TEST_F(SystemProgramFixture, AFileThatNeverAnswersCostsOneWait) {
  using namespace std::string_literals;
  const std::string pipe = (root_ / "never").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write("plain", "text");
  const DeadlineReads reads(std::chrono::milliseconds(50));
  bool timed_out = false;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(reads.read(pipe, 1024, PastLimit::Fail, &timed_out), std::nullopt);
  EXPECT_TRUE(timed_out);
  EXPECT_EQ(reads.read(pipe, 1024, PastLimit::Fail, &timed_out), std::nullopt);
  EXPECT_TRUE(timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
  EXPECT_EQ(reads.stuck_readers(), 1);
  EXPECT_EQ(reads.read((root_ / "plain").string(), 1024), "text");
  EXPECT_EQ(reads.read((root_ / "plain").string(), 2, PastLimit::Cut), "te");
  EXPECT_EQ(reads.read((root_ / "plain").string(), 2), std::nullopt);

  // The process whose environment never answers is not vouched for, and is
  // asked again (a busy machine may answer next time).
  SystemPrograms programs(root_.string(), kOwnAccount);
  place(30, FakeProcess("/usr/bin/env", "env\0"s));
  fs::remove(root_ / "30" / "environ");
  ASSERT_EQ(::mkfifo((root_ / "30" / "environ").c_str(), 0600), 0);
  EXPECT_EQ(programs.name(30), std::nullopt);
  EXPECT_EQ(programs.name(30), std::nullopt);

  // Once written to, the readers come back.
  for (const std::string& fifo : {pipe, (root_ / "30" / "environ").string()}) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  for (int i = 0; i < 100 && reads.stuck_readers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(reads.stuck_readers(), 0);
}

// The program file alone: the executable, whatever the process maps. (A
// process that made itself non-dumpable, whose link the kernel refuses, is
// named by its arguments: a fixture cannot refuse a link; the web view's own
// processes show it end to end.)
TEST_F(SystemProgramFixture, ProgramFileIsTheExecutableAlone) {
  using namespace std::string_literals;
  SystemPrograms programs(root_.string(), kOwnAccount);
  place(40, FakeProcess("/usr/bin/env", "env\0"s).mapping(map_line("r-xp", "/home/u/x.so", "77")));
  EXPECT_EQ(programs.program_file(40), "env");  // whatever it maps
  EXPECT_EQ(programs.name(40), std::nullopt);
  const std::string web = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/WebKitWebProcess";
  place(41, FakeProcess(web, web + "\0"s));
  fs::remove(root_ / "41" / "exe");  // gone: not refused
  EXPECT_EQ(programs.program_file(41), std::nullopt);
}

// Only files nobody but root can change count, in folders nobody but root can
// change. Running as root, the test places such files itself.
TEST(SystemFile, OwnerModeAndFoldersDecide) {
  EXPECT_EQ(system_file_name("/usr/bin/env"), "env");
  EXPECT_EQ(system_file_name("/usr/bin/python3"), "python3.11");     // the file a link leads to
  EXPECT_EQ(system_file_name("/usr/bin/../bin/env"), std::nullopt);  // judged by its text: no climbing
  EXPECT_EQ(system_file_name("/usr/bin"), std::nullopt);             // a folder
  EXPECT_EQ(system_file_name("usr/bin/env"), std::nullopt);          // relative
  EXPECT_EQ(system_file_name("/etc/hostname"), std::nullopt);        // not a program folder
  EXPECT_EQ(system_file_name("/proc/self/exe"), std::nullopt);
  if (::getuid() != 0) GTEST_SKIP() << "placing files under /usr/lib needs root";

  const SystemFolder folder("closed");
  EXPECT_EQ(system_file_name(folder.copy("/usr/bin/env", "onboard", kProgramPerms)), "onboard");
  EXPECT_EQ(system_file_name(folder.copy("/usr/bin/env", "orca", kProgramPerms | fs::perms::group_write)),
            std::nullopt);
  EXPECT_EQ(system_file_name(folder.copy("/usr/bin/env", "florence", kProgramPerms | fs::perms::others_write)),
            std::nullopt);
  const std::string owned = folder.copy("/usr/bin/env", "kmag", kProgramPerms);
  ASSERT_EQ(::chown(owned.c_str(), 1000, 1000), 0);
  EXPECT_EQ(system_file_name(owned), std::nullopt);

  // A root-owned program in a folder others may write to: anyone could have
  // put it there or swapped it.
  const SystemFolder open_folder("open", fs::perms::all);
  EXPECT_EQ(system_file_name(open_folder.copy("/usr/bin/env", "onboard", kProgramPerms)), std::nullopt);
}

TEST(ProcText, StatLines) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
    char state;
    uint64_t start_time = 0;
  };
  const std::vector<Case> cases = {
      {"1234 (bash) S 1 1234", "bash", 'S'},
      {"12 (bash) S 1 12 12 0 -1 4194304 120 0 0 0 1 0 0 0 20 0 1 0 3121 9326592 1313\n", "bash", 'S', 3121},
      {"13 (a) 1 2 3) R 1 13 13 0 -1 4194304 120 0 0 0 1 0 0 0 20 0 1 0 77\n", "a) 1 2 3", 'R', 77},
      {"14 (x) S 1 14 14 0 -1 4194304 120 0 0 0 1 0 0 0 20 0 1 0 12ab 1", "x", 'S', 0},
      {"77 (a) b) c) Z 1 77", "a) b) c", 'Z'},  // the name is the process's choice
      {"5 ((sd-pam)) S 4", "(sd-pam)", 'S'},
      {"9 (two\nlines) R 1\n", "two\nlines", 'R'},
      {"3 () I 2", "", 'I'},
      {"8 (x) Z", "x", 'Z'},
      {"8 (x)", std::nullopt, 0},
      {"8 (x) ", std::nullopt, 0},
      {"8 (x)S 1", std::nullopt, 0},
      {"8 (x) SS 1", std::nullopt, 0},
      {"8 (x) 1 1", std::nullopt, 0},
      {"8 x) S 1", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const auto stat = parse_proc_stat(c.text);
    ASSERT_EQ(stat.has_value(), c.name.has_value()) << c.text;
    if (!stat) continue;
    EXPECT_EQ(stat->name, *c.name) << c.text;
    EXPECT_EQ(stat->state, c.state) << c.text;
    EXPECT_EQ(stat->start_time, c.start_time) << c.text;
  }
  // The parent follows the state, the name's parentheses notwithstanding.
  EXPECT_EQ(parse_proc_stat("77 (a) b) c) Z 1 77")->parent, 1);
  EXPECT_EQ(parse_proc_stat("5 ((sd-pam)) S 4")->parent, 4);
  EXPECT_EQ(parse_proc_stat("8 (x) Z")->parent, 0);
  EXPECT_TRUE(has_ended('Z'));
  EXPECT_TRUE(has_ended('X'));
  EXPECT_FALSE(has_ended('S'));
  EXPECT_FALSE(has_ended('D'));
}

std::vector<std::string_view> args_of(std::string_view cmdline) { return split_cmdline(cmdline); }

TEST(ProcText, ScriptOfAnInterpreter) {
  using namespace std::string_view_literals;
  EXPECT_EQ(script_interpreter("python3.11"), ScriptInterpreter::Python);
  EXPECT_EQ(script_interpreter("python"), ScriptInterpreter::Python);
  EXPECT_EQ(script_interpreter("perl5.36.0"), ScriptInterpreter::Perl);
  EXPECT_EQ(script_interpreter("pythonw"), std::nullopt);
  EXPECT_EQ(script_interpreter("bash"), ScriptInterpreter::Shell);
  EXPECT_EQ(script_interpreter("dash"), ScriptInterpreter::Shell);
  EXPECT_EQ(script_interpreter("bashbug"), std::nullopt);

  struct Case {
    ScriptInterpreter interpreter;
    std::string_view cmdline;
    std::optional<std::string_view> script;
  };
  const auto py = ScriptInterpreter::Python;
  const auto pl = ScriptInterpreter::Perl;
  const auto sh = ScriptInterpreter::Shell;
  const std::vector<Case> cases = {
      {py, "/usr/bin/python3\0/usr/bin/orca\0--replace\0"sv, "/usr/bin/orca"},
      {py, "python3\0-Es\0/usr/bin/onboard\0"sv, "/usr/bin/onboard"},
      {py, "python3\0-I\0-u\0/usr/bin/onboard"sv, "/usr/bin/onboard"},  // no final NUL
      {py, "python3\0--\0/usr/bin/orca\0"sv, "/usr/bin/orca"},
      {py, "python3\0-c\0import os\0/usr/bin/orca\0"sv, std::nullopt},  // inline code
      {py, "python3\0-m\0orca\0"sv, std::nullopt},                      // a module
      {py, "python3\0-\0/usr/bin/orca\0"sv, std::nullopt},              // standard input
      {py, "python3\0-i\0/usr/bin/orca\0"sv, std::nullopt},             // a prompt afterwards
      {py, "python3\0-W\0ignore\0/usr/bin/orca\0"sv, std::nullopt},     // may import a module
      {py, "python3\0-X\0pycache_prefix=/tmp\0/usr/bin/orca\0"sv, std::nullopt},
      {py, "python3\0--check-hash-based-pycs\0never\0/usr/bin/orca\0"sv, std::nullopt},
      {py, "python3\0orca\0"sv, std::nullopt},  // relative
      {py, "python3\0./orca\0"sv, std::nullopt},
      {py, "python3\0"sv, std::nullopt},
      {pl, "/usr/bin/perl\0-wT\0/usr/bin/tool\0"sv, "/usr/bin/tool"},
      {pl, "perl\0-l015\0-0777\0/usr/share/tool\0"sv, "/usr/share/tool"},
      {pl, "perl\0-e\0print 1\0/usr/bin/tool\0"sv, std::nullopt},
      {pl, "perl\0-d\0/usr/bin/tool\0"sv, std::nullopt},
      {pl, "perl\0-I/tmp\0/usr/bin/tool\0"sv, std::nullopt},
      {pl, "perl\0-Mstrict\0/usr/bin/tool\0"sv, std::nullopt},
      {pl, "perl\0-S\0tool\0"sv, std::nullopt},
      {sh, "/bin/sh\0-e\0/usr/bin/tool\0a\0"sv, "/usr/bin/tool"},
      {sh, "bash\0--norc\0-eu\0/usr/bin/tool\0"sv, "/usr/bin/tool"},
      {sh, "sh\0-c\0/usr/bin/tool\0"sv, std::nullopt},
      {sh, "sh\0-s\0/usr/bin/tool\0"sv, std::nullopt},
      {sh, "bash\0-l\0/usr/bin/tool\0"sv, std::nullopt},  // the user's profile first
      {sh, "bash\0--rcfile\0/tmp/rc\0/usr/bin/tool\0"sv, std::nullopt},
      {sh, "bash\0-o\0posix\0/usr/bin/tool\0"sv, std::nullopt},
      {sh, "sh\0"sv, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(interpreter_script(c.interpreter, args_of(c.cmdline)), c.script) << c.cmdline;
  }
}

TEST(ProcText, EffectiveUid) {
  EXPECT_EQ(effective_uid_from_status(status_with_uids("1000\t33\t0\t0")), 33u);
  EXPECT_EQ(effective_uid_from_status("Uid:\t5\t6\t7\t8\n"), 6u);
  EXPECT_EQ(effective_uid_from_status("Uid:\t5\n"), std::nullopt);
  EXPECT_EQ(effective_uid_from_status("Uid:\t5\t-1\n"), std::nullopt);
  EXPECT_EQ(effective_uid_from_status("Gid:\t5\t6\n"), std::nullopt);
}

// Which variables the application keeps: the session's, the user's folders,
// locale names and accessibility; never a path where a name is expected,
// and the test settings only in a test build.
TEST(EnvironmentAllowlist, KeepsOnlyWhatTheApplicationNeeds) {
  struct Case {
    std::string_view entry;
    bool kept;
    bool kept_in_test_build;
  };
  const std::vector<Case> cases = {
      {"DISPLAY=:0", true, true},
      {"WAYLAND_DISPLAY=wayland-0", true, true},
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", true, true},
      {"XDG_CONFIG_HOME=/home/u/.config", true, true},
      {"LANG=de_DE.UTF-8", true, true},
      {"LC_ALL=C", true, true},
      {"LC_MESSAGES=/home/u/locale", false, false},
      {"GTK_IM_MODULE=ibus", true, true},
      {"GTK_IM_MODULE=/home/u/im.so", false, false},
      {"NO_AT_BRIDGE=1", true, true},
      {"LD_PRELOAD=/home/u/x.so", false, false},
      {"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:9333", false, false},
      {"WEBKIT_INSPECTOR_SERVER=127.0.0.1:9334", false, false},
      {"GTK_DEBUG=interactive", false, false},
      {"GTK_MODULES=gail", false, false},
      {"GIO_EXTRA_MODULES=/home/u/gio", false, false},
      {"GTK_THEME=Notes", false, false},
      {"GDK_BACKEND=x11", false, false},
      {"PIPEWIRE_REMOTE=decoy", false, false},
      {"DISPLAYX=:0", false, false},
      {"DISPLAY", false, false},
      {"=x", false, false},
      {"KESTROVA_TEST_START_URL=http://127.0.0.1:1/", false, true},
      {"KESTROVA_TESTX=1", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(environment_entry_kept(c.entry, false), c.kept) << c.entry;
    EXPECT_EQ(environment_entry_kept(c.entry, true), c.kept_in_test_build) << c.entry << " (test build)";
  }
}

// The debugger policy as the kernel's settings give it: a missing Yama or
// an unreadable setting is null, never a reassuring value.
TEST_F(DmiFixture, DebuggerPolicy) {
  struct Case {
    std::optional<std::string> scope;
    std::optional<std::string> clone;     // Debian's unprivileged_userns_clone
    std::optional<std::string> apparmor;  // Ubuntu's restriction
    std::optional<std::string> most;      // user.max_user_namespaces
    std::optional<int> ptrace_scope;
    std::optional<bool> namespaces;
  };
  const std::vector<Case> cases = {
      {"0\n", std::nullopt, std::nullopt, "63416\n", 0, true},
      {"1\n", "1\n", std::nullopt, "63416\n", 1, true},
      {"2\n", "0\n", std::nullopt, "63416\n", 2, false},
      {"3\n", std::nullopt, "1\n", "63416\n", 3, false},
      {std::nullopt, std::nullopt, "0\n", "0\n", std::nullopt, false},
      {"7\n", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"one\n", "x\n", std::nullopt, "63416\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "proc");
    if (c.scope) write("proc/sys/kernel/yama/ptrace_scope", *c.scope);
    if (c.clone) write("proc/sys/kernel/unprivileged_userns_clone", *c.clone);
    if (c.apparmor) write("proc/sys/kernel/apparmor_restrict_unprivileged_userns", *c.apparmor);
    if (c.most) write("proc/sys/user/max_user_namespaces", *c.most);
    DmiSystemFacts facts((root_ / "sys").string(), (root_ / "proc").string());
    EXPECT_EQ(facts.ptrace_scope(), c.ptrace_scope) << c.scope.value_or("(none)");
    EXPECT_EQ(facts.user_namespaces_allowed(), c.namespaces) << c.clone.value_or("(none)") << c.most.value_or("");
  }
}

TEST_F(DmiFixture, ModelAndHypervisorFlag) {
  struct Case {
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    std::optional<std::string> cpuinfo;
    std::string model;
    std::optional<bool> hypervisor;
    std::optional<std::string> vm;
  };
  const std::vector<Case> cases = {
      {"QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", "processor : 0\nflags\t\t: fpu vme hypervisor lahf_lm\n",
       "QEMU Standard PC (Q35 + ICH9, 2009)", true, "QEMU"},
      {"innotek GmbH\n", "VirtualBox\n", std::nullopt, "innotek GmbH VirtualBox", std::nullopt, "VirtualBox"},
      {std::nullopt, std::nullopt, "flags\t\t: fpu hypervisor\n", "", true, "a virtual machine"},
      {"LENOVO\n", "20XW\n", "flags\t\t: fpu vme hypervisorx\nflags : hypervisor\n", "LENOVO 20XW", false,
       std::nullopt},
      {std::nullopt, "Virtual Machine\n", "bogomips : 1\n", "Virtual Machine", false, std::nullopt},
      {"  \n", "KVM\n", "flags : sse\n", "KVM", false, "KVM"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    if (c.vendor) write("sys/class/dmi/id/sys_vendor", *c.vendor);
    if (c.product) write("sys/class/dmi/id/product_name", *c.product);
    if (c.cpuinfo) write("proc/cpuinfo", *c.cpuinfo);
    DmiSystemFacts facts((root_ / "sys").string(), (root_ / "proc").string());
    EXPECT_EQ(facts.machine_model(), c.model);
    EXPECT_EQ(facts.hypervisor_present(), c.hypervisor) << c.model;
    EXPECT_EQ(environment::detect_virtual_machine(facts), c.vm) << c.model;
  }
}

}  // namespace
}  // namespace kestrova::linux_platform

namespace kestrova::linux_platform {
namespace {

// What the session's definitions are read for: where a unit's file lies, and
// the program a service file or autostart entry starts.
TEST(SessionDefinitions, UnitFoldersAndExecLines) {
  const std::vector<std::pair<std::string, bool>> folders = {
      {"/usr/lib/systemd/user/dconf.service", true},
      {"/lib/systemd/user/pipewire.service", true},
      {"/etc/systemd/user/notes.service", true},
      {"/home/student/.config/systemd/user/notes.service", false},
      {"/run/user/1000/systemd/transient/run-u12.service", false},
      {"/run/user/1000/systemd/generator.late/app-orca@autostart.service", false},
      {"/usr/lib/systemd/user/../../../../home/student/x.service", false},
      {"", false},
  };
  for (const auto& [path, system] : folders) EXPECT_EQ(in_system_unit_folder(path), system) << path;

  const std::vector<std::pair<std::string, std::optional<std::string>>> execs = {
      {"/usr/libexec/gcr-prompter", "/usr/libexec/gcr-prompter"},
      {"  /usr/bin/ibus-daemon --xim --panel disable", "/usr/bin/ibus-daemon"},
      {"\"/usr/lib/my program\" --flag", "/usr/lib/my program"},
      {"orca", "orca"},
      {"", std::nullopt},
      {"\"\"", std::nullopt},
  };
  for (const auto& [line, program] : execs) EXPECT_EQ(exec_program(line), program) << line;

  const ServiceFile service = parse_service_file(
      "# comment\n[D-BUS Service]\nName = org.gnome.keyring.SystemPrompter\nExec=/usr/libexec/gcr-prompter\n"
      "SystemdService=none.service\n[Other]\nName=other\n");
  EXPECT_EQ(service.name, "org.gnome.keyring.SystemPrompter");
  EXPECT_EQ(service.exec, "/usr/libexec/gcr-prompter");
  EXPECT_EQ(service.systemd_service, "none.service");
  EXPECT_TRUE(parse_service_file("no groups at all").name.empty());

  EXPECT_EQ(component_exec("<component>\n\t<name>org.freedesktop.IBus.Simple</name>\n"
                           "\t<exec>/usr/libexec/ibus-engine-simple --ibus</exec>\n</component>"),
            "/usr/libexec/ibus-engine-simple");
  EXPECT_EQ(component_exec("<component><exec>/usr/bin/x"), std::nullopt);
  EXPECT_EQ(component_exec("<component/>"), std::nullopt);
}

TEST(SessionDefinitions, ParentPidFromTheStatLine) {
  EXPECT_EQ(parse_proc_stat("42 (a (b) c) S 7 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 99 0")->parent, 7);
  EXPECT_EQ(parse_proc_stat("42 (x) S")->parent, 0);
}

}  // namespace
}  // namespace kestrova::linux_platform
