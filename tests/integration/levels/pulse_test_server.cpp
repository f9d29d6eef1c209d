/*
 * Runs pactl without a shell, turns its text into values that tests can compare, and manages a
 * pulseaudio child process. The pactl helpers all go through run for the output and exit status. A
 * private server keeps its configuration, socket and log in one temporary folder; the constructor
 * polls it until it answers, and the destructor ends the process before removing the folder. A
 * constructor that gives up leaves started_ false, so check started() before using the server.
 */
#include "pulse_test_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

extern char** environ;

namespace kestrova::linux_platform::testing_support {

namespace {

// Runs ARGV (no shell) and collects its standard output; exit status in STATUS.
std::string run(std::vector<std::string> argv, int& status) {
  int fds[2];
  // Close-on-exec keeps the pipe out of other children, which could otherwise hold the write end
  // open. The copy made as descriptor 1 does not inherit the flag, so the child keeps its output.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    status = -1;
    return "";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading, or read would never report the end of
  // the output.
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while (rc == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  status = -1;
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit. A child that was not started or was killed by a signal gives -1.
  if (rc == 0 && waitpid(pid, &status, 0) == pid) status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::vector<std::string> pactl_argv(const std::string& server, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"pactl"};
  if (!server.empty()) argv.insert(argv.end(), {"-s", server});
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<int> percents(const std::string& text) {
  std::vector<int> found;
  // Takes the number between a slash and a percent sign: "24248 /  37% / -25.91 dB" gives 37. Text
  // without a match gives an empty vector.
  static const std::regex percent(R"(/\s*(\d+)%)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), percent); it != std::sregex_iterator(); ++it) {
    found.push_back(std::stoi((*it)[1]));
  }
  return found;
}

}  // namespace

std::string pactl(const std::string& server, const std::vector<std::string>& args) {
  int status = 0;
  std::string out = run(pactl_argv(server, args), status);
  // EXPECT lets the function still return its output; ASSERT cannot be used in a function that
  // returns a value.
  EXPECT_EQ(status, 0) << "pactl " << testing::PrintToString(args);
  return out;
}

std::vector<int> sink_percents(const std::string& server, const std::string& sink) {
  return percents(pactl(server, {"get-sink-volume", sink}));
}

std::vector<int> source_percents(const std::string& server, const std::string& source) {
  return percents(pactl(server, {"get-source-volume", source}));
}

bool sink_muted(const std::string& server, const std::string& sink) {
  return pactl(server, {"get-sink-mute", sink}).find("yes") != std::string::npos;
}

PrivatePulseServer::PrivatePulseServer(const std::string& script) {
  std::string pattern = (std::filesystem::temp_directory_path() / "levels-pulse.XXXXXX").string();
  // mkdtemp writes the real name into pattern. On failure dir_ stays empty and the destructor
  // removes nothing.
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  address_ = "unix:" + dir_ + "/native";
  {
    // The inner scope closes the file, so the script is fully written before the server starts.
    std::ofstream config(dir_ + "/server.pa");
    config << script << "\nload-module module-native-protocol-unix socket=" << dir_ << "/native auth-anonymous=1\n";
  }
  // Its own runtime folder and no session bus (where the session's server
  // already holds the PulseAudio name) keep it apart from the session's server.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) continue;
    env_text.emplace_back(entry);
  }
  env_text.push_back("XDG_RUNTIME_DIR=" + dir_);
  env_text.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus");
  std::vector<char*> envp;
  // Pointers are taken only after the last addition to env_text, because growing that vector can
  // move its strings.
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Staying in the foreground makes pid_ the server itself, which the signals and waitpid need.
  // Without the idle limit it would not survive pauses between clients.
  std::vector<std::string> argv_text{"pulseaudio", "--daemonize=no",       "--exit-idle-time=-1",
                                     "-n",         "--use-pid-file=false", "--disable-shm=true",
                                     "-F",         dir_ + "/server.pa"};
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    return;
  }
  // Tries up to 100 times with 50 ms pauses, about 5 s plus pactl's own time. It calls run
  // directly because early failures are expected, and pactl() would fail the test on them.
  for (int i = 0; i < 100 && !started_; ++i) {
    int status = 0;
    run(pactl_argv(address_, {"info"}), status);
    started_ = status == 0;
    if (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

PrivatePulseServer::~PrivatePulseServer() {
  if (pid_ > 0) {
    // A stopped process does not act on SIGTERM until it is continued, so without this waitpid
    // could block forever.
    kill(pid_, SIGCONT);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

void PrivatePulseServer::stop_answering() { kill(pid_, SIGSTOP); }
void PrivatePulseServer::resume() { kill(pid_, SIGCONT); }

}  // namespace kestrova::linux_platform::testing_support
