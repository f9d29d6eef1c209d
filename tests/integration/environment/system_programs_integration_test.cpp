// Which real processes of an ordinary user's the system vouches for: system
// programs with something of the user's put into them are not; a shell
// running a system script is. Run as the test user (scripts/as-test-user):
// as root, every process would be the test's own account and files it made
// root-owned.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/system_program.h"
#include "helpers/child_process.h"

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of the user's own, where whatever the user brings lives.
class UserFolder {
 public:
  UserFolder() {
    std::string pattern = (fs::temp_directory_path() / "kestrova-user-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
  }
  ~UserFolder() {
    if (!path_.empty()) fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }
  std::string write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << text;
    return (path_ / relative).string();
  }

 private:
  fs::path path_;
};

// A program run with exactly the environment ENV, its input held open (a
// program reading it waits) and its output thrown away.
struct Child : helpers::Child {
  Child(std::vector<std::string> argv, std::vector<std::string> env)
      : helpers::Child(std::move(argv),
                       {.environment = std::move(env), .input_held_open = true, .discard_output = true}) {}
};

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// PID runs PROGRAM and waits (sleeping), past the dynamic loader's work.
bool runs_and_waits(int32_t pid, const std::string& program) {
  const std::string dir = "/proc/" + std::to_string(pid);
  return eventually([&] {
    std::error_code error;
    if (fs::read_symlink(dir + "/exe", error) != program) return false;
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    return line.find(") S ") != std::string::npos;
  });
}

class SystemProgramsAsUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() == 0) GTEST_SKIP() << "run through scripts/as-test-user";
    ASSERT_FALSE(folder_.path().empty());
  }
  std::vector<std::string> env(std::vector<std::string> extra = {}) const {
    extra.insert(extra.begin(), {"PATH=/usr/bin:/bin", "HOME=" + folder_.path().string(), "LANG=C"});
    return extra;
  }
  bool ready(const std::string& name) const {
    return eventually([&] { return fs::exists(folder_.path() / name); });
  }
  UserFolder folder_;
};

// A library of the user's in a system program: the variable naming it is
// blanked by the library itself, so only what is mapped tells. A library
// path of the user's loads nothing here but is refused all the same.
TEST_F(SystemProgramsAsUser, SystemProgramWithTheUsersLibraryIsNotVouchedFor) {
  const std::string library = (folder_.path() / "x.so").string();
  fs::copy_file(PRELOAD_PROBE, library);
  const std::string sleep = fs::canonical("/usr/bin/sleep").string();
  Child plain({sleep, "60"}, env());
  Child preloaded({sleep, "60"}, env({"LD_PRELOAD=" + library}));
  Child library_path({sleep, "60"}, env({"LD_LIBRARY_PATH=" + folder_.path().string()}));
  for (const Child* child : {&plain, &preloaded, &library_path}) ASSERT_TRUE(runs_and_waits(child->pid(), sleep));

  std::ifstream environ("/proc/" + std::to_string(preloaded.pid()) + "/environ");
  const std::string shown((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
  EXPECT_EQ(shown.find("LD_PRELOAD"), std::string::npos);  // it hid itself

  const SystemPrograms programs;
  EXPECT_EQ(programs.name(plain.pid()), "sleep");
  EXPECT_EQ(programs.name(preloaded.pid()), std::nullopt);
  EXPECT_EQ(programs.name(library_path.pid()), std::nullopt);
}

// A system program in namespaces of the user's own (unshare -rm), with a
// library of the user's bound over the system C library: every path its maps
// name is a system file's, and the file behind one is the user's.
TEST_F(SystemProgramsAsUser, SystemProgramInTheUsersOwnNamespacesIsNotVouchedFor) {
  const std::string libc = fs::canonical("/lib/x86_64-linux-gnu/libc.so.6").string();
  const std::string library = (folder_.path() / "libc.so.6").string();
  fs::copy_file(libc, library);
  const std::string sleep = fs::canonical("/usr/bin/sleep").string();
  const std::string unshare = fs::canonical("/usr/bin/unshare").string();
  Child plain({sleep, "60"}, env());
  Child bound({unshare, "-rm", "/bin/sh", "-c", "mount --bind \"$0\" \"$1\" && exec \"$2\" 60", library, libc, sleep},
              env());
  ASSERT_TRUE(runs_and_waits(plain.pid(), sleep));
  if (!runs_and_waits(bound.pid(), sleep)) GTEST_SKIP() << "unprivileged user namespaces are off here";
  std::ifstream maps("/proc/" + std::to_string(bound.pid()) + "/maps");
  const std::string shown((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_NE(shown.find(libc), std::string::npos);  // the path names the system's file

  const SystemPrograms programs;
  EXPECT_EQ(programs.name(plain.pid()), "sleep");
  EXPECT_EQ(programs.name(bound.pid()), std::nullopt);
}

// Python started on a system file, with a hook in the user's site folder
// that runs first and holds that file open; and a Python script of the
// user's that rewrites its arguments to name a system script and holds it.
TEST_F(SystemProgramsAsUser, PythonNamingASystemScriptIsNotVouchedFor) {
  const std::string python = fs::canonical("/usr/bin/python3").string();
  const std::string version = fs::path(python).filename().string();  // python3.11
  folder_.write(".local/lib/" + version + "/site-packages/hook.pth",
                "import os, time; held = open('/usr/bin/env', 'rb'); "
                "open(os.environ['HOME'] + '/hooked', 'w').close(); time.sleep(60)\n");
  Child hooked({"/usr/bin/python3", "/usr/bin/env"}, env());
  ASSERT_TRUE(ready("hooked"));

  const std::string rewriter = folder_.write("rewrite.py", R"(import os, time
stat = open('/proc/self/stat', 'rb').read()
fields = stat[stat.rindex(b')') + 2:].split()
start, end = int(fields[45]), int(fields[46])  # arg_start, arg_end
named = b'/usr/bin/python3\0/usr/bin/env\0'
with open('/proc/self/mem', 'r+b', buffering=0) as mem:
    mem.seek(start)
    mem.write(named.ljust(end - start, b'\0'))
held = open('/usr/bin/env', 'rb')
open(os.environ['HOME'] + '/rewritten', 'w').close()
time.sleep(60)
)");
  Child rewritten({"/usr/bin/python3", "-s", rewriter, std::string(64, 'x')}, env());
  ASSERT_TRUE(ready("rewritten"));
  std::ifstream cmdline("/proc/" + std::to_string(rewritten.pid()) + "/cmdline");
  std::string first, second;
  std::getline(cmdline, first, '\0');
  std::getline(cmdline, second, '\0');
  EXPECT_EQ(second, "/usr/bin/env");  // what its arguments now claim

  EXPECT_EQ(system_program_name("/proc", hooked.pid()), std::nullopt);
  EXPECT_EQ(system_program_name("/proc", rewritten.pid()), std::nullopt);
}

// A shell running a script the system installed holds it open while it
// runs: that is the program vouched for. zgrep (gzip, which every Debian
// system has) reading the pipe it is given waits in the shell.
TEST_F(SystemProgramsAsUser, ShellRunningASystemScriptIsVouchedFor) {
  if (!fs::exists("/usr/bin/zgrep")) GTEST_SKIP() << "no /usr/bin/zgrep";
  Child shell({"/bin/sh", "/usr/bin/zgrep", "kestrova"}, env());
  std::optional<std::string> name;
  EXPECT_TRUE(eventually([&] {
    name = system_program_name("/proc", shell.pid());
    return name.has_value();
  }));
  EXPECT_EQ(name, "zgrep");
}

// Assistive tools by what root installed: Python started on the installed
// Orca is the screen reader, as its entry names it, though nothing ties the
// process to /usr/bin/orca but its arguments (a hook in the user's site
// folder keeps each one waiting before the script runs: the very code a
// genuine Orca would run too, which is the policy's accepted risk). Not with
// a variable naming code, a library of the user's mapped, the user's own
// copy of the script, or inline code that names the tool.
TEST_F(SystemProgramsAsUser, AssistiveToolsAreToldByTheInstalledFileTheirArgumentsName) {
  if (!fs::exists("/usr/bin/orca")) GTEST_SKIP() << "orca is not installed";
  const std::string python = fs::canonical("/usr/bin/python3").string();
  const std::string version = fs::path(python).filename().string();
  // A GObject callback first, as Orca and Onboard make at once: libffi's
  // closure for it is code in anonymous memory, which an interpreter's claim
  // must survive (the system's packages come after the user's site folder).
  folder_.write(
      ".local/lib/" + version + "/site-packages/wait.pth",
      "import os, sys, time; exec('try:\\n sys.path.append(\\'/usr/lib/python3/dist-packages\\')\\n from gi.repository import GLib\\n GLib.idle_add(lambda: False)\\n"
      "except ImportError: pass'); open(os.environ['HOME'] + '/ready-' + str(os.getpid()), 'w').close(); "
      "time.sleep(60)\n");
  const std::string copy = folder_.write("orca", "print('mine')\n");
  const std::string library = (folder_.path() / "x.so").string();
  fs::copy_file(PRELOAD_PROBE, library);
  Child genuine({"/usr/bin/python3", "/usr/bin/orca", "--replace"}, env());
  Child board({"/usr/bin/python3", "/usr/bin/onboard"}, env());
  Child module_path({"/usr/bin/python3", "/usr/bin/orca"}, env({"PYTHONPATH=" + folder_.path().string()}));
  Child preloaded({"/usr/bin/python3", "/usr/bin/orca"}, env({"LD_PRELOAD=" + library}));
  Child own_copy({"/usr/bin/python3", copy}, env());
  Child inline_code({"/usr/bin/python3", "-c", "import time; time.sleep(60)", "/usr/bin/orca"}, env());
  for (const Child* child : {&genuine, &board, &module_path, &preloaded, &own_copy}) {
    ASSERT_TRUE(ready("ready-" + std::to_string(child->pid())));
  }
  ASSERT_TRUE(runs_and_waits(inline_code.pid(), python));

  std::ifstream maps("/proc/" + std::to_string(genuine.pid()) + "/maps");
  bool anonymous_code = false;
  for (std::string line; std::getline(maps, line);) {
    anonymous_code = anonymous_code || (line.find(" rwxp 00000000 00:00 0") != std::string::npos &&
                                        line.find('[') == std::string::npos && line.find('/') == std::string::npos);
  }
  EXPECT_TRUE(anonymous_code) << "Orca's bindings (python3-gi) make a closure in anonymous memory";

  const ProcProcessTable table;
  const std::optional<ports::AssistiveTool> orca = table.assistive_tool(genuine.pid());
  ASSERT_TRUE(orca.has_value());
  EXPECT_TRUE(orca->interpreted);
  EXPECT_TRUE(orca->name.starts_with("Orca")) << orca->name;          // the entry's Name, localised
  EXPECT_EQ(table.system_program_name(genuine.pid()), std::nullopt);  // still never vouched for
  if (fs::exists("/usr/bin/onboard")) {
    EXPECT_EQ(table.assistive_tool(board.pid()), (ports::AssistiveTool{"Onboard", true}));
  }
  for (const Child* child : {&module_path, &preloaded, &own_copy, &inline_code}) {
    EXPECT_EQ(table.assistive_tool(child->pid()), std::nullopt) << child->pid();
  }
  // A system program that is no assistive tool, and the user's copy of one.
  Child sleeper({fs::canonical("/usr/bin/sleep").string(), "60"}, env());
  ASSERT_TRUE(runs_and_waits(sleeper.pid(), fs::canonical("/usr/bin/sleep").string()));
  EXPECT_EQ(table.assistive_tool(sleeper.pid()), std::nullopt);
  const std::string obs = (folder_.path() / "obs").string();
  fs::copy_file("/usr/bin/sleep", obs);
  fs::permissions(obs, fs::perms::owner_all);
  Child obs_copy({obs, "60"}, env());
  ASSERT_TRUE(runs_and_waits(obs_copy.pid(), obs));
  EXPECT_EQ(table.assistive_tool(obs_copy.pid()), std::nullopt);
  EXPECT_EQ(table.system_program_name(obs_copy.pid()), std::nullopt);
}

}  // namespace
}  // namespace kestrova::linux_platform
