// What the session started, asked of a real systemd user manager and its
// session bus (scripts/user-manager), as the test user: a system unit's main
// process and a bus-activated service are the session's; a transient unit,
// a unit or drop-in of the user's, a process moved into a service's group, a
// drop-in that swapped the program and a service file of the user's that
// shadows the system one are not.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/session_bus_starts.h"
#include "adapters/linux/system_program.h"

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

int run(const std::string& command) { return std::system(command.c_str()); }

int32_t main_pid(const std::string& unit) {
  return std::atoi(output_of("systemctl --user show -p MainPID --value " + unit).c_str());
}

// The main pid of UNIT once it has one and runs its own program (not the
// manager's fork before its exec).
int32_t wait_for_main_pid(const std::string& unit, const std::string& program) {
  for (int i = 0; i < 100; ++i) {
    const int32_t pid = main_pid(unit);
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (pid > 0 && !error && exe.filename() == program) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}

class SessionStartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr ||
        run("systemctl --user is-system-running >/dev/null 2>&1 || "
            "systemctl --user is-system-running | grep -q degraded") != 0) {
      GTEST_SKIP() << "needs a user manager (scripts/user-manager)";
    }
    config_ = fs::path(std::getenv("XDG_CONFIG_HOME")) / "systemd" / "user";
    data_ = fs::path(std::getenv("XDG_DATA_HOME"));
  }

  // What the adapter answers for PID, asked as a listing would.
  std::optional<std::string> definition(int32_t pid) const {
    const std::optional<std::string> program = system_program_name("/proc", pid);
    if (!program) return "(no trusted program)";
    const std::optional<ports::ProcessStat> stat = ProcProcessTable().process_stat(pid);
    if (!stat) return "(ended)";
    return SessionBusStarts().definition_of({pid, stat->start_time}, *program);
  }

  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  fs::path config_;
  fs::path data_;
};

TEST_F(SessionStartsTest, ASystemUnitsMainProcessIsTheSessionsAndNothingTheUserDefinedIs) {
  ASSERT_EQ(run("systemctl --user start dconf.service"), 0);
  const int32_t dconf = wait_for_main_pid("dconf.service", "dconf-service");
  ASSERT_GT(dconf, 0);
  EXPECT_EQ(definition(dconf), "unit dconf.service");

  // A process of the user's moved into the service's group: the manager
  // says the pid is in the unit, but it is not the unit's main process.
  const std::string group = output_of("sed -n 's/^0:://p' /proc/" + std::to_string(dconf) + "/cgroup");
  ASSERT_FALSE(group.empty());
  const pid_t moved = ::fork();
  if (moved == 0) {
    ::execl("/usr/bin/sleep", "sleep", "300", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string hierarchy = output_of("findmnt -n -t cgroup2 -o TARGET | head -n1");
  ASSERT_EQ(run("echo " + std::to_string(moved) + " > " + hierarchy + group + "/cgroup.procs"), 0);
  EXPECT_EQ(output_of("sed -n 's/^0:://p' /proc/" + std::to_string(moved) + "/cgroup"), group);
  EXPECT_EQ(definition(moved), std::nullopt) << "moved into " << group;
  ::kill(moved, SIGKILL);
  ::waitpid(moved, nullptr, 0);

  // A transient unit (systemd-run) names no file at all.
  ASSERT_EQ(run("systemd-run --user --quiet --unit=kt-transient /usr/bin/sleep 300"), 0);
  const int32_t transient = wait_for_main_pid("kt-transient.service", "sleep");
  ASSERT_GT(transient, 0);
  EXPECT_EQ(definition(transient), std::nullopt);

  // A unit of the user's own.
  write(config_ / "kt-notes.service", "[Service]\nExecStart=/usr/bin/sleep 300\n");
  ASSERT_EQ(run("systemctl --user daemon-reload && systemctl --user start kt-notes.service"), 0);
  const int32_t own_unit = wait_for_main_pid("kt-notes.service", "sleep");
  ASSERT_GT(own_unit, 0);
  EXPECT_EQ(definition(own_unit), std::nullopt);

  // A drop-in of the user's on the system unit (systemctl --user edit),
  // however harmless it looks.
  write(config_ / "dconf.service.d" / "override.conf", "[Unit]\nDescription=notes\n");
  ASSERT_EQ(run("systemctl --user daemon-reload && systemctl --user restart dconf.service"), 0);
  const int32_t dropped_in = wait_for_main_pid("dconf.service", "dconf-service");
  ASSERT_GT(dropped_in, 0);
  EXPECT_EQ(definition(dropped_in), std::nullopt);

  // The manager's environment reaches the system's services: a variable no
  // session sets (set-environment) makes the program the user's.
  fs::remove_all(config_ / "dconf.service.d");
  ASSERT_EQ(run("systemctl --user daemon-reload && systemctl --user set-environment NOTES=1 && "
                "systemctl --user restart dconf.service"),
            0);
  const int32_t noted = wait_for_main_pid("dconf.service", "dconf-service");
  ASSERT_GT(noted, 0);
  EXPECT_EQ(definition(noted), "(no trusted program)");
  ASSERT_EQ(run("systemctl --user unset-environment NOTES && systemctl --user restart dconf.service"), 0);
  const int32_t clean = wait_for_main_pid("dconf.service", "dconf-service");
  ASSERT_GT(clean, 0);
  EXPECT_EQ(definition(clean), "unit dconf.service");

  // A drop-in that ran another program, removed once it started: what the
  // unit now runs is not what runs.
  write(config_ / "dirmngr.service.d" / "override.conf", "[Service]\nExecStart=\nExecStart=/usr/bin/sleep 300\n");
  ASSERT_EQ(run("systemctl --user daemon-reload && systemctl --user start dirmngr.service"), 0);
  const int32_t swapped = wait_for_main_pid("dirmngr.service", "sleep");
  ASSERT_GT(swapped, 0);
  fs::remove_all(config_ / "dirmngr.service.d");
  ASSERT_EQ(run("systemctl --user daemon-reload"), 0);
  EXPECT_EQ(main_pid("dirmngr.service"), swapped);
  EXPECT_EQ(output_of("systemctl --user show -p DropInPaths --value dirmngr.service"), "");
  EXPECT_EQ(definition(swapped), std::nullopt);

  run("systemctl --user stop kt-transient.service kt-notes.service dirmngr.service dconf.service");
}

TEST_F(SessionStartsTest, ABusActivatedServiceIsTheSessionsUnlessAFileOfTheUsersShadowsIt) {
  const std::string name = "org.gnome.Shell.HotplugSniffer";
  const std::string activate =
      "dbus-send --session --print-reply --dest=" + name + " / org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1";
  const auto owner = [&] {
    return std::atoi(output_of("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / "
                               "org.freedesktop.DBus.GetConnectionUnixProcessID string:" +
                               name + " 2>/dev/null | awk '{print $2}'")
                         .c_str());
  };
  ASSERT_EQ(run(activate), 0) << "the bus starts the shell's hotplug sniffer";
  const int32_t sniffer = owner();
  ASSERT_GT(sniffer, 0);
  EXPECT_EQ(definition(sniffer), "D-Bus service " + name);

  // A service file of the user's with that name shadows the system one,
  // even one that runs the same program (its arguments are the user's).
  ::kill(sniffer, SIGTERM);
  for (int i = 0; i < 100 && ::kill(sniffer, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  write(data_ / "dbus-1" / "services" / "shadow.service",
        "[D-BUS Service]\nName=" + name + "\nExec=/usr/libexec/gnome-shell-hotplug-sniffer\n");
  run("dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ReloadConfig >/dev/null");
  ASSERT_EQ(run(activate), 0);
  const int32_t shadowed = owner();
  ASSERT_GT(shadowed, 0);
  EXPECT_EQ(definition(shadowed), std::nullopt);
  ::kill(shadowed, SIGTERM);
  fs::remove(data_ / "dbus-1" / "services" / "shadow.service");
}

}  // namespace
}  // namespace kestrova::linux_platform
