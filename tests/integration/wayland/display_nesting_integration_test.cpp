// Real sockets and processes playing display servers: an "outer" compositor
// listening on $RUNTIME/wayland-N (with the lock file libwayland keeps), an
// "inner" one with a socket of its own connected to it by name or through a
// socket pair it was handed, X servers on abstract /tmp/.X11-unix/X<n>
// sockets (one a client of another, as Xephyr is), and a compositor with an
// Xwayland of its own. Each reading goes through sock_diag and /proc.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/linux/display_nesting.h"

namespace kestrova::linux_platform {
namespace {

sockaddr_un address_of(const std::string& where, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (where.starts_with('@')) {
    std::memcpy(address.sun_path + 1, where.data() + 1, where.size() - 1);
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + where.size());
  } else {
    std::strncpy(address.sun_path, where.c_str(), sizeof(address.sun_path) - 1);
    length = sizeof(address);
  }
  return address;
}

int connect_to(const std::string& where) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  socklen_t length = 0;
  const sockaddr_un address = address_of(where, length);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) ::_exit(2);
  return fd;
}

// Listens on WHERE (a path, or "@name" for an abstract socket) and accepts
// on a thread of its own.
void listen_on(const std::string& where) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  socklen_t length = 0;
  const sockaddr_un address = address_of(where, length);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 16) != 0) {
    ::_exit(3);
  }
  std::thread([listener] {
    for (;;) (void)::accept(listener, nullptr, nullptr);
  }).detach();
}

void name_process(const char* name) { ::prctl(PR_SET_NAME, name, 0, 0, 0); }

class DisplayNestingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/kestrova-nesting-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime_ = folder;
    // Display numbers nobody else on the machine uses.
    x_base_ = 6000 + static_cast<int>(::getpid() % 1000) * 4;
  }

  void TearDown() override {
    // Each started process leads a group of its own, with what it forked.
    for (pid_t pid : started_) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(runtime_);
  }

  // Forks a process that runs BODY, then sleeps until killed; returns once
  // BODY has finished.
  pid_t start(const std::function<void()>& body) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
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
    started_.push_back(pid);
    return pid;
  }

  // A compositor's socket in the runtime folder, with its lock file.
  std::string wayland_socket(const std::string& name, bool lock = true) {
    if (lock) std::ofstream{runtime_ + "/" + name + ".lock"};
    return runtime_ + "/" + name;
  }
  std::string x_socket(int display) const { return "@/tmp/.X11-unix/X" + std::to_string(display); }

  static std::optional<ports::NestedDisplay> read(const SockDiagDisplayNesting& nesting, ports::DisplayServer server) {
    Result<std::optional<ports::NestedDisplay>> nested = nesting.nested_in(server);
    EXPECT_TRUE(nested.ok()) << (nested.ok() ? "" : nested.error());
    return nested.ok() ? *nested : std::nullopt;
  }

  std::string runtime_;
  int x_base_ = 0;
  std::vector<pid_t> started_;
};

using ports::DisplayServer;
using ports::NestedDisplay;

TEST_F(DisplayNestingTest, ACompositorConnectedToAnotherByNameOrBySocketPairIsNested) {
  const std::string outer = wayland_socket("wayland-81");
  start([outer] {
    name_process("outer");
    listen_on(outer);
  });
  // Named like no compositor and without a lock file: the inner one's own
  // name does not matter, only what it is connected to.
  const std::string inner = wayland_socket("nested", false);
  start([inner, outer] {
    name_process("inner");
    listen_on(inner);
    (void)connect_to(outer);
  });
  // Handed one end of a socket pair by a compositor (WAYLAND_SOCKET).
  const std::string launcher = wayland_socket("wayland-82");
  const std::string handed = wayland_socket("wayland-83");
  start([launcher, handed] {
    name_process("launcher");
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) ::_exit(4);
    if (::fork() == 0) {
      name_process("handed");
      ::close(pair[0]);
      listen_on(handed);
      for (;;) ::pause();
    }
    ::close(pair[1]);
    listen_on(launcher);
  });

  EXPECT_EQ(read(SockDiagDisplayNesting(outer, std::nullopt), DisplayServer::Wayland), std::nullopt);
  EXPECT_EQ(read(SockDiagDisplayNesting(inner, std::nullopt), DisplayServer::Wayland),
            (NestedDisplay{"inner", "wayland-81"}));
  // The handed process may not have bound its socket yet when the launcher reports.
  std::optional<NestedDisplay> seen;
  for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
    if (std::filesystem::exists(handed))
      seen = read(SockDiagDisplayNesting(handed, std::nullopt), DisplayServer::Wayland);
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(seen, (NestedDisplay{"handed", "wayland-82"}));
}

TEST_F(DisplayNestingTest, AnXServerShownByAnotherIsNestedAndACompositorsOwnXwaylandIsNot) {
  // Xephyr's way: an X server that is a client of another X server.
  const int host = x_base_, guest = x_base_ + 1;
  start([this, host] {
    name_process("Xhost");
    listen_on(x_socket(host));
  });
  start([this, host, guest] {
    name_process("Xephyr");
    listen_on(x_socket(guest));
    (void)connect_to(x_socket(host));
  });
  EXPECT_EQ(read(SockDiagDisplayNesting(std::nullopt, host), DisplayServer::X11), std::nullopt);
  EXPECT_EQ(read(SockDiagDisplayNesting(std::nullopt, guest), DisplayServer::X11),
            (NestedDisplay{"Xephyr", ":" + std::to_string(host)}));

  // A compositor with its own Xwayland: the compositor connects to its X
  // server as the X window manager, the X server to the compositor through a
  // socket pair. Neither is nested, until the compositor is.
  for (const bool compositor_nested : {false, true}) {
    const std::string outer = wayland_socket("wayland-84");
    if (compositor_nested) {
      start([outer] {
        name_process("outer");
        listen_on(outer);
      });
    }
    const int display = x_base_ + 2 + (compositor_nested ? 1 : 0);
    const std::string compositor = wayland_socket(compositor_nested ? "wayland-86" : "wayland-85");
    const std::string x = x_socket(display);
    start([compositor, x, outer, compositor_nested] {
      name_process("compositor");
      // Xwayland first, so it holds nothing of the compositor's but its end
      // of the pair (a forked child keeps every descriptor).
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) ::_exit(4);
      int started[2];
      if (::pipe(started) != 0) ::_exit(4);
      if (::fork() == 0) {
        name_process("Xwayland");
        ::close(pair[0]);
        listen_on(x);
        const char byte = 1;
        (void)::write(started[1], &byte, 1);
        for (;;) ::pause();
      }
      ::close(pair[1]);
      char byte = 0;
      (void)::read(started[0], &byte, 1);
      listen_on(compositor);
      if (compositor_nested) (void)connect_to(outer);
      (void)connect_to(x);
    });
    const std::optional<NestedDisplay> expected =
        compositor_nested ? std::optional<NestedDisplay>(NestedDisplay{"compositor", "wayland-84"}) : std::nullopt;
    EXPECT_EQ(read(SockDiagDisplayNesting(compositor, std::nullopt), DisplayServer::Wayland), expected)
        << "nested: " << compositor_nested;
    EXPECT_EQ(read(SockDiagDisplayNesting(std::nullopt, display), DisplayServer::X11), expected)
        << "nested: " << compositor_nested;
  }
}

TEST_F(DisplayNestingTest, NoServerListeningIsAnError) {
  EXPECT_FALSE(SockDiagDisplayNesting(runtime_ + "/wayland-99", std::nullopt).nested_in(DisplayServer::Wayland).ok());
  EXPECT_FALSE(SockDiagDisplayNesting(std::nullopt, x_base_ + 3).nested_in(DisplayServer::X11).ok());
  EXPECT_FALSE(SockDiagDisplayNesting(std::nullopt, std::nullopt).nested_in(DisplayServer::Wayland).ok());
}

TEST(LocalXDisplay, ReadsTheDisplayNumberOfALocalDisplayOnly) {
  EXPECT_EQ(local_x_display(":3"), 3);
  EXPECT_EQ(local_x_display(":12.0"), 12);
  EXPECT_EQ(local_x_display("unix:4"), 4);
  for (const char* other : {"host:0", "", ":", ":x", "localhost:10.0"})
    EXPECT_EQ(local_x_display(other), std::nullopt) << other;
  EXPECT_EQ(local_x_display(nullptr), std::nullopt);
}

}  // namespace
}  // namespace kestrova::linux_platform
