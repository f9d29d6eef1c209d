/*
 * Runs one child process and turns its standard output into an optional string. A close-on-exec
 * pipe is made first, the child is spawned with the write end as its standard output, and the
 * parent then drains the pipe before it waits for the exit status. Reading before waiting matters,
 * because a child that has filled the pipe blocks until somebody reads it.
 */
#include "adapters/macos/osascript_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

extern char** environ;

namespace kestrova::macos {

namespace {

// Closes a descriptor once, when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool ok = false;

  explicit SpawnSetup(int stdout_fd) {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    // The child starts with a clean signal state whatever thread spawns it.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The dup2 action leaves descriptor 1 without close-on-exec, so the child keeps it while the
    // original pipe descriptors close at exec. The first failing call stops the chain and leaves
    // ok false.
    ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1) == 0 &&
         posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawnattr_setsigmask(&attr, &none) == 0 && posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
         posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

std::optional<std::string> run_osascript(std::string_view script, const std::string& runner) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Fd read_end(fds[0]);
  Fd write_end(fds[1]);

  std::string script_arg(script);
  std::string option = "-e";
  std::string program = runner;
  // posix_spawn takes mutable char pointers and a closing null, so argv points into local strings
  // that must live until the spawn returns.
  char* argv[] = {program.data(), option.data(), script_arg.data(), nullptr};

  pid_t pid = -1;
  {
    SpawnSetup setup(write_end.get());
    if (!setup.ok) return std::nullopt;
    if (posix_spawn(&pid, runner.c_str(), &setup.actions, &setup.attr, argv, environ) != 0) {
      return std::nullopt;
    }
  }
  // Our copy of the write end must go, or the read below never sees the end.
  write_end.reset();

  std::string output;
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  // Closed before the wait so that a child still writing gets SIGPIPE or a write error instead of
  // blocking on a full pipe.
  read_end.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  // A child killed by a signal fails the first test and an exit status such as 1 the second;
  // either way the collected output is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text::to_valid_utf8(output);
}

}  // namespace kestrova::macos
