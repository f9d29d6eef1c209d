// The PipeWire graph reader against a real PipeWire server and WirePlumber
// session manager on a private runtime folder: one program offers a
// Video/Source node as a compositor offers a screen cast, another links to
// it (through WirePlumber, as a real capturer does) while announcing a false
// process id. The picture must follow the registry's events as they come,
// pin the capture on the capturer's real process, and be able to cut it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

#include "adapters/linux/pipewire_screen_captures.h"
#include "desktop/screen_casts.h"
#include "helpers/child_process.h"

namespace kestrova::linux_platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A process started by the test in a session of its own, with its standard
// output readable line by line; the whole session is ended with it.
struct Child : helpers::Child {
  explicit Child(std::vector<std::string> argv) : helpers::Child(std::move(argv), {.own_session = true}) {}
};

// A runtime folder of the test's own, which this process and its children
// use as the user's.
class PrivateRuntime {
 public:
  PrivateRuntime() {
    char pattern[] = "/tmp/kestrova-pw-XXXXXX";
    dir_ = ::mkdtemp(pattern) ? pattern : "";
    ::chmod(dir_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("DISPLAY");
  }
  ~PrivateRuntime() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// The user's media session as a desktop session starts it: PipeWire, then
// WirePlumber once PipeWire's socket is there, on a D-Bus session bus of its
// own.
std::unique_ptr<Child> start_media_session() {
  return std::make_unique<Child>(
      std::vector<std::string>{"dbus-run-session", "--", "sh", "-c",
                               "pipewire >/dev/null 2>&1 & "
                               "while [ ! -S \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do sleep 0.05; done; "
                               "wireplumber >/dev/null 2>&1 & wait"});
}

// Waits for the picture to satisfy WANTED, woken by the reader's own
// notifications rather than by polling: if the registry's events did not
// reach the listener, this times out.
class PictureWatch {
 public:
  explicit PictureWatch(ports::ScreenCaptures& captures) : captures_(captures) {
    captures_.set_listener([this] {
      std::lock_guard lock(mutex_);
      ++changes_;
      changed_.notify_all();
    });
  }
  ~PictureWatch() { captures_.set_listener({}); }

  template <typename Wanted>
  bool wait_for(Wanted wanted, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
      const uint64_t seen = changes_;
      lock.unlock();
      const bool done = wanted(captures_.graph());
      lock.lock();
      if (done) return true;
      if (!changed_.wait_until(lock, deadline, [&] { return changes_ != seen; })) return false;
    }
  }

 private:
  ports::ScreenCaptures& captures_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t changes_ = 0;
};

class PipeWireScreenCapturesTest : public ::testing::Test {
 protected:
  PrivateRuntime runtime_;
};

TEST_F(PipeWireScreenCapturesTest, WithoutAServerNothingIsAvailableAndNothingFails) {
  PipeWireScreenCaptures captures;
  const ports::MediaGraph graph = captures.graph();
  EXPECT_FALSE(graph.available);
  EXPECT_TRUE(graph.nodes.empty() && graph.clients.empty() && graph.links.empty());
  const Status removed = captures.remove_link(42);
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error(), "No media server is available");
}

TEST_F(PipeWireScreenCapturesTest, SeesACaptureAsItStartsPinsItOnTheRealProcessAndCutsIt) {
  // The reader starts before the server, as it may at login: it finds the
  // server once it is there.
  PipeWireScreenCaptures captures;
  PictureWatch watch(captures);
  auto session = start_media_session();
  ASSERT_TRUE(watch.wait_for([](const ports::MediaGraph& g) { return g.available; }, 15s))
      << "the reader did not find the media server";

  Child cast({PW_VIDEO_STREAM, "cast"});
  const auto cast_node_text = cast.line_starting("node ", 10s);
  ASSERT_TRUE(cast_node_text) << "the cast program made no node";
  const uint32_t cast_node = static_cast<uint32_t>(std::stoul(*cast_node_text));

  // The cast program plays the compositor.
  desktop::CastOwners owners;
  owners.compositor_pid = cast.pid();
  ASSERT_TRUE(watch.wait_for([&](const ports::MediaGraph& g) {
    return desktop::screen_casts(g, owners) == std::vector<uint32_t>{cast_node};
  })) << "the compositor's Video/Source node is not seen as a cast";

  // The capturer claims to be the compositor.
  Child capturer({PW_VIDEO_STREAM, "capture", std::to_string(cast_node), std::to_string(cast.pid())});
  ASSERT_TRUE(capturer.line_starting("frames ", 10s)) << "no frames reached the capturer";

  std::vector<desktop::ScreenCapture> seen;
  ASSERT_TRUE(watch.wait_for([&](const ports::MediaGraph& g) {
    seen = desktop::screen_captures(g, owners);
    return !seen.empty();
  })) << "the capture was not seen";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].cast, cast_node);
  EXPECT_EQ(seen[0].capturer_pid, capturer.pid());
  EXPECT_FALSE(desktop::is_cast_owner(capturer.pid(), owners));

  // Cut it: the link goes, and the session manager does not put it back.
  const Status removed = captures.remove_link(seen[0].link);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(desktop::screen_captures(captures.graph(), owners).empty());
  EXPECT_FALSE(
      watch.wait_for([&](const ports::MediaGraph& g) { return !desktop::screen_captures(g, owners).empty(); }, 1500ms))
      << "the capture came back";

  // Removing it again finds it gone: what was asked for holds.
  EXPECT_TRUE(captures.remove_link(seen[0].link).ok());

  // The picture holds the live objects only: once the programs are gone,
  // their clients, nodes and links leave it.
  const uint32_t capturer_client = seen[0].capturer_client;
  capturer.stop();
  cast.stop();
  ASSERT_TRUE(watch.wait_for([&](const ports::MediaGraph& g) {
    for (const auto& n : g.nodes) {
      if (n.id == cast_node || n.id == seen[0].capturer_node) return false;
    }
    for (const auto& c : g.clients) {
      if (c.id == capturer_client) return false;
    }
    return true;
  })) << "ended programs stayed in the picture";

  // The server goes away: the picture says so.
  session->stop();
  EXPECT_TRUE(watch.wait_for([](const ports::MediaGraph& g) { return !g.available && g.nodes.empty(); }));
}

// A second, empty PipeWire of the user's, named to the application as its
// server, while the cast flows on the session's own: the reader reads both,
// and the capture is seen (and cut) on the server where it is.
TEST_F(PipeWireScreenCapturesTest, ADecoyServerNamedByTheEnvironmentHidesNoCaptureOnTheSessionsOwn) {
  auto session = start_media_session();
  Child decoy({"sh", "-c", "PIPEWIRE_CORE=decoy-0 exec pipewire >/dev/null 2>&1"});
  const std::string decoy_socket = runtime_.dir() + "/decoy-0";
  for (int i = 0; i < 200 && !std::filesystem::exists(decoy_socket); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(std::filesystem::exists(decoy_socket)) << "the decoy did not start";
  for (int i = 0; i < 200 && !std::filesystem::exists(runtime_.dir() + "/pipewire-0"); ++i)
    std::this_thread::sleep_for(50ms);

  ::setenv("PIPEWIRE_REMOTE", "decoy-0", 1);
  PipeWireScreenCaptures captures;
  ::unsetenv("PIPEWIRE_REMOTE");  // the programs below use the session's own
  PictureWatch watch(captures);

  Child cast({PW_VIDEO_STREAM, "cast"});
  const auto cast_node_text = cast.line_starting("node ", 10s);
  ASSERT_TRUE(cast_node_text) << "the cast program made no node";
  Child capturer({PW_VIDEO_STREAM, "capture", *cast_node_text, std::to_string(cast.pid())});
  ASSERT_TRUE(capturer.line_starting("frames ", 10s)) << "no frames reached the capturer";

  desktop::CastOwners owners;
  owners.compositor_pid = cast.pid();
  std::vector<desktop::ScreenCapture> seen;
  ASSERT_TRUE(watch.wait_for(
      [&](const ports::MediaGraph& g) {
        seen = desktop::screen_captures(g, owners);
        return !seen.empty();
      },
      15s))
      << "the capture on the session's own server was not seen";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].capturer_pid, capturer.pid());
  EXPECT_EQ(seen[0].cast & 0xFFFFFFu, static_cast<uint32_t>(std::stoul(*cast_node_text)));
  EXPECT_NE(seen[0].cast >> 24, 0u) << "told apart from the decoy's ids";

  const Status removed = captures.remove_link(seen[0].link);
  ASSERT_TRUE(removed.ok()) << removed.error();
  EXPECT_TRUE(desktop::screen_captures(captures.graph(), owners).empty());
}

TEST_F(PipeWireScreenCapturesTest, ManyClientsComingAndGoingLeaveNothingBehind) {
  auto session = start_media_session();
  PipeWireScreenCaptures captures;
  PictureWatch watch(captures);
  ASSERT_TRUE(watch.wait_for([](const ports::MediaGraph& g) { return g.available && !g.clients.empty(); }, 15s));
  // Let WirePlumber settle, then take the baseline.
  std::this_thread::sleep_for(500ms);
  const ports::MediaGraph before = captures.graph();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<Child>> casts;
    for (int i = 0; i < 10; ++i)
      casts.push_back(std::make_unique<Child>(std::vector<std::string>{PW_VIDEO_STREAM, "cast"}));
    for (auto& c : casts) ASSERT_TRUE(c->line_starting("node ", 10s));
    EXPECT_TRUE(watch.wait_for([&](const ports::MediaGraph& g) { return g.nodes.size() >= before.nodes.size() + 10; }));
  }
  ASSERT_TRUE(watch.wait_for([&](const ports::MediaGraph& g) {
    return g.nodes.size() == before.nodes.size() && g.clients.size() == before.clients.size() &&
           g.links.size() == before.links.size();
  })) << "objects of ended clients stayed in the picture";
}

}  // namespace
}  // namespace kestrova::linux_platform
