// Real sockets and processes: a "compositor" process listening on
// $RUNTIME/wayland-N and accepting, clients forked from the test that connect
// to it (one only after the first reading), a child that inherits a
// connection, and a bystander that never connects.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/linux/sock_diag_compositor_clients.h"

namespace kestrova::linux_platform {
namespace {

using namespace std::chrono_literals;

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return -1;
  return fd;
}

// Forks a process that runs BODY and then sleeps until killed. The parent
// returns once BODY has finished (a byte on a pipe).
pid_t fork_process(const std::function<void()>& body) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    body();
    const char byte = 1;
    (void)::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  (void)::read(ready[0], &byte, 1);
  ::close(ready[0]);
  return pid;
}

class CompositorClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrova-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime_ = folder;
    const Result<std::string> path = compositor_socket_path(runtime_.c_str(), "wayland-7");
    ASSERT_TRUE(path.ok());
    socket_path_ = *path;
    const std::string socket_path = socket_path_;
    compositor_ = start([socket_path] {
      const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
      if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
          ::listen(listener, 64) != 0) {
        ::_exit(1);
      }
      // Accepts on a thread of its own so the body can report ready.
      std::thread([listener] {
        for (;;) (void)::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      }).detach();
    });
  }

  void TearDown() override {
    for (pid_t pid : started_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(runtime_);
  }

  pid_t start(const std::function<void()>& body) {
    const pid_t pid = fork_process(body);
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  pid_t start_client() {
    const std::string path = socket_path_;
    return start([path] {
      if (connect_to(path) < 0) ::_exit(1);
    });
  }

  // Reads until EXPECTED clients are seen (the compositor accepts on its own
  // time) or a few seconds pass.
  ports::CompositorConnections read_until(const SockDiagCompositorClients& reader, std::size_t expected) {
    ports::CompositorConnections last;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::vector<ports::ProcessIdentity> processes = read_process_identities();
      Result<ports::CompositorConnections> read = reader.connections(processes);
      EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
      if (!read.ok()) return last;
      last = *read;
      if (last.clients.size() >= expected && last.unmapped == 0) break;
      std::this_thread::sleep_for(50ms);
    }
    return last;
  }

  std::string runtime_;
  std::string socket_path_;
  pid_t compositor_ = -1;
  std::vector<pid_t> started_;
};

TEST_F(CompositorClientsTest, FindsEachClientProcessAndTheCompositor) {
  const pid_t first = start_client();
  const pid_t second = start_client();
  // Holds a connection and forks a child that inherits it.
  const std::string path = socket_path_;
  pid_t inheritor = -1;
  int inheritor_pipe[2];
  ASSERT_EQ(::pipe(inheritor_pipe), 0);
  const pid_t parent = start([path, &inheritor_pipe] {
    const int fd = connect_to(path);
    if (fd < 0) ::_exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
      for (;;) ::pause();
    }
    (void)::write(inheritor_pipe[1], &child, sizeof(child));
  });
  ASSERT_EQ(::read(inheritor_pipe[0], &inheritor, sizeof(inheritor)), static_cast<ssize_t>(sizeof(inheritor)));
  ::close(inheritor_pipe[0]);
  ::close(inheritor_pipe[1]);
  started_.push_back(inheritor);
  // Connected to nothing: never a client.
  const pid_t bystander = start([] {});

  SockDiagCompositorClients reader(socket_path_);
  const ports::CompositorConnections seen = read_until(reader, 4);
  ASSERT_TRUE(seen.compositor.has_value());
  EXPECT_EQ(*seen.compositor, compositor_);
  std::vector<int32_t> expected = {first, second, parent, inheritor};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen.clients, expected);
  EXPECT_EQ(seen.unmapped, 0U);
  EXPECT_FALSE(std::count(seen.clients.begin(), seen.clients.end(), bystander));

  // A client that ends is dropped at the next reading.
  ::kill(second, SIGKILL);
  ::waitpid(second, nullptr, 0);
  std::erase(started_, second);
  std::erase(expected, second);
  const ports::CompositorConnections after = read_until(reader, 3);
  EXPECT_EQ(after.clients, expected);
}

TEST_F(CompositorClientsTest, AProcessThatConnectsAfterTheFirstReadingIsFound) {
  const pid_t first = start_client();
  // Exists at the first reading, connects only when told.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const std::string path = socket_path_;
  const pid_t waiter = ::fork();
  if (waiter == 0) {
    char byte = 0;
    (void)::read(go[0], &byte, 1);
    const int fd = connect_to(path);
    (void)fd;
    for (;;) ::pause();
  }
  started_.push_back(waiter);

  SockDiagCompositorClients reader(socket_path_);
  ports::CompositorConnections seen = read_until(reader, 1);
  EXPECT_EQ(seen.clients, std::vector<int32_t>{first});
  // Nothing of ours changed: still the one client (the waiter was read once
  // and is not read again until a connection no known holder has appears).
  seen = read_until(reader, 1);
  EXPECT_EQ(seen.clients, std::vector<int32_t>{first});

  const char byte = 1;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  seen = read_until(reader, 2);
  std::vector<int32_t> expected = {first, waiter};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen.clients, expected);
  ::close(go[0]);
  ::close(go[1]);
}

// The one reading of the socket's path. An unset or empty WAYLAND_DISPLAY is
// no Wayland session, as for the display session: no socket is guessed.
TEST(CompositorSocketPath, FromTheEnvironment) {
  struct Case {
    const char* runtime_dir;
    const char* wayland_display;
    std::optional<std::string> path;  // nothing: an error
  };
  const Case cases[] = {
      {"/run/user/1000", "wayland-1", "/run/user/1000/wayland-1"},
      {"/run/user/1000", "/abs/wayland-1", "/abs/wayland-1"},
      {nullptr, "/tmp/w/sock", "/tmp/w/sock"},
      {"/run/user/1000", nullptr, std::nullopt},
      {"/run/user/1000", "", std::nullopt},
      {nullptr, "wayland-1", std::nullopt},
      {"relative", "wayland-1", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<std::string> path = compositor_socket_path(c.runtime_dir, c.wayland_display);
    const std::string label = std::string(c.runtime_dir ? c.runtime_dir : "(unset)") + " + " +
                              (c.wayland_display ? c.wayland_display : "(unset)");
    if (c.path) {
      ASSERT_TRUE(path.ok()) << label;
      EXPECT_EQ(*path, *c.path) << label;
    } else {
      EXPECT_FALSE(path.ok()) << label;
    }
  }
}

TEST(CompositorSocketPath, NoSocketIsAnError) {
  SockDiagCompositorClients reader("/nonexistent/wayland-0");
  const std::vector<ports::ProcessIdentity> none;
  const Result<ports::CompositorConnections> read = reader.connections(none);
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("/nonexistent/wayland-0"), std::string::npos);
}

}  // namespace
}  // namespace kestrova::linux_platform
