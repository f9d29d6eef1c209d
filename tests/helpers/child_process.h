#pragma once

// A program the test starts and is sure to end: a real process for the code
// under test to find, close or watch. It is reaped the moment it ends (a
// thread waits for it), so a process the code closed is gone from /proc and
// ended() says so at once, unless the test asks for it to stay a zombie;
// whatever is still running when the test is over is killed.
//
//   helpers::Child sleeper({"/bin/sleep", "60"});
//   helpers::Child window({X11_TEST_WINDOW, "title"});
//   ASSERT_TRUE(window.wait_ready());      // its first line of output
//   EXPECT_TRUE(sleeper.ended_within(2s));

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::helpers {

struct ChildOptions {
  // The child's whole environment; the test's own when absent.
  std::optional<std::vector<std::string>> environment = std::nullopt;
  // The user it runs as (with that user's group); the test's when absent.
  std::optional<uid_t> as_user = std::nullopt;
  // A session of its own, so that stop() and the end of the test also end
  // what it started: asked to end (SIGTERM) and waited for, what is left of
  // the session then killed.
  bool own_session = false;
  // Its input a pipe held open while it runs (a program reading it waits).
  bool input_held_open = false;
  // Its output thrown away instead of read by the test.
  bool discard_output = false;
  // Once it ends it stays a zombie until ended() or ended_within() asks
  // (for a test of what a process that ended but was not reaped looks like).
  bool left_unreaped = false;
};

class Child {
 public:
  // Runs ARGV (the program is looked up on PATH when it names no folder).
  explicit Child(std::vector<std::string> argv, ChildOptions options = {})
      : own_session_(options.own_session), left_unreaped_(options.left_unreaped) {
    // Everything the child needs is prepared before fork: other threads may
    // hold locks the child would never see released.
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<char*> vars;
    if (options.environment) {
      for (std::string& var : *options.environment) vars.push_back(var.data());
      vars.push_back(nullptr);
    }
    std::optional<gid_t> group;
    if (options.as_user) {
      const passwd* user = ::getpwuid(*options.as_user);
      group = user != nullptr ? user->pw_gid : *options.as_user;
    }
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (options.discard_output) {
      out[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    } else if (::pipe2(out, O_CLOEXEC) != 0) {
      return;
    }
    if (options.input_held_open && ::pipe2(in, O_CLOEXEC) != 0) return;

    pid_ = ::fork();
    if (pid_ == 0) {
      if (options.own_session) ::setsid();
      if (out[1] >= 0) ::dup2(out[1], STDOUT_FILENO);
      if (in[0] >= 0) ::dup2(in[0], STDIN_FILENO);
      if (options.as_user && (::setgid(*group) != 0 || ::setuid(*options.as_user) != 0)) ::_exit(126);
      if (options.environment) {
        ::execvpe(args[0], args.data(), vars.data());
      } else {
        ::execvp(args[0], args.data());
      }
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
    if (in[0] >= 0) ::close(in[0]);
    input_ = in[1];
    if (pid_ < 0 || left_unreaped_) return;
    waiter_ = std::thread([this] {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      ended_ = true;
    });
  }
  ~Child() {
    if (pid_ > 0 && !ended()) signal(own_session_ ? SIGTERM : SIGKILL);
    if (waiter_.joinable()) waiter_.join();
    if (left_unreaped_ && pid_ > 0 && !ended_) ::waitpid(pid_, nullptr, 0);
    if (own_session_ && pid_ > 0) ::kill(-pid_, SIGKILL);  // whatever of its session is left
    if (out_ >= 0) ::close(out_);
    if (input_ >= 0) ::close(input_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool ended() const {
    if (left_unreaped_ && !ended_ && pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }

  // True when the process ended within TIMEOUT.
  bool ended_within(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ended();
  }

  // Asks the process (and its session, when it has one) to end, and waits
  // until it has.
  void stop() {
    if (pid_ > 0 && !ended()) signal(SIGTERM);
    if (waiter_.joinable()) waiter_.join();
    if (left_unreaped_ && pid_ > 0 && !ended_) {
      ::waitpid(pid_, nullptr, 0);
      ended_ = true;
    }
  }

  // The next line of its output that starts with PREFIX (the rest of it),
  // waiting at most WITHIN; nothing when none came or the output ended.
  std::optional<std::string> line_starting(const std::string& prefix, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
      for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0 || out_ < 0) return std::nullopt;
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[256];
      const ssize_t got = ::read(out_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Waits (10 s at most) for the first line the program writes once it is
  // set up; ready_line() is that line.
  bool wait_ready() {
    std::optional<std::string> line = line_starting("", std::chrono::seconds(10));
    if (line) ready_line_ = *line;
    return line.has_value();
  }
  const std::string& ready_line() const { return ready_line_; }

 private:
  void signal(int number) const {
    if (own_session_) ::kill(-pid_, number);
    ::kill(pid_, number);
  }

  bool own_session_ = false;
  bool left_unreaped_ = false;
  pid_t pid_ = -1;
  int out_ = -1;
  int input_ = -1;
  std::string buffer_;
  std::string ready_line_;
  mutable std::atomic<bool> ended_{false};
  std::thread waiter_;
};

}  // namespace kestrova::helpers
