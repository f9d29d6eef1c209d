// The screen-cast rules over a recorded registry: what a GNOME session with
// a few programs shows on the user's PipeWire.

#include "desktop/screen_casts.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrova::desktop {
namespace {

using ports::MediaClient;
using ports::MediaGraph;
using ports::MediaLink;
using ports::MediaNode;

constexpr int32_t kCompositor = 1200;
constexpr int32_t kWirePlumber = 1300;
constexpr int32_t kPortalBackend = 1400;
constexpr int32_t kCapturer = 4242;
constexpr int32_t kOtherProgram = 5000;

// Clients (id: pid): 30 compositor, 31 WirePlumber, 32 a capturer, 33 the
// compositor's own recorder connection, 34 a portal backend, 35 a program
// that made its own video source, 36 a client the server could not place.
// Nodes: 40 the compositor's cast (a stream output, as mutter 43 offers it),
// 41 a camera (made by WirePlumber), 42 the capturer's input, 43 the
// recorder's input, 44 the portal backend's cast,
// 45 a program's own Video/Source, 46 an audio sink, 47 an input of client 36,
// 49 a program's own video stream output (a player).
MediaGraph recorded_registry() {
  MediaGraph graph;
  graph.available = true;
  graph.clients = {{30, kCompositor},    {31, kWirePlumber},  {32, kCapturer},   {33, kCompositor},
                   {34, kPortalBackend}, {35, kOtherProgram}, {36, std::nullopt}};
  graph.nodes = {{40, 30, "Stream/Output/Video"}, {41, 31, "Video/Source"},       {42, 32, "Stream/Input/Video"},
                 {43, 33, "Stream/Input/Video"},  {44, 34, "Video/Source"},       {45, 35, "Video/Source"},
                 {46, 31, "Audio/Sink"},          {47, 36, "Stream/Input/Video"}, {49, 35, "Stream/Output/Video"}};
  return graph;
}

CastOwners gnome_owners() {
  static const std::map<int32_t, std::string> trusted = {
      {kCompositor, "mutter"},
      {kWirePlumber, "wireplumber"},
      {kPortalBackend, "xdg-desktop-portal-gnome"},
  };
  CastOwners owners;
  owners.compositor_pid = kCompositor;
  owners.system_program_name = [](int32_t pid) -> std::optional<std::string> {
    auto it = trusted.find(pid);
    return it == trusted.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  return owners;
}

TEST(ScreenCasts, OnlyVideoSourcesOfTheCompositorOrATrustedPortalBackend) {
  // Not the camera (41, WirePlumber's), not a program's own sources (45, 49),
  // not the audio sink (46).
  EXPECT_EQ(screen_casts(recorded_registry(), gnome_owners()), (std::vector<uint32_t>{40, 44}));
}

TEST(ScreenCasts, CastOwnerRule) {
  const CastOwners owners = gnome_owners();
  struct Case {
    const char* what;
    std::optional<std::string> program;
    bool owner;
  };
  const Case cases[] = {
      {"a trusted portal backend", "xdg-desktop-portal-wlr", true},
      {"the portal front end is no backend", "xdg-desktop-portal", false},
      {"the bare prefix", "xdg-desktop-portal-", false},
      {"a program the system does not vouch for (a copy named like a backend)", std::nullopt, false},
      {"another trusted program", "gnome-remote-desktop-daemon", false},
  };
  for (const Case& c : cases) {
    CastOwners o = owners;
    o.system_program_name = [&](int32_t) { return c.program; };
    EXPECT_EQ(is_cast_owner(kOtherProgram, o), c.owner) << c.what;
  }
  EXPECT_TRUE(is_cast_owner(kCompositor, owners));
  EXPECT_FALSE(is_cast_owner(0, owners));
  CastOwners no_compositor;
  EXPECT_FALSE(is_cast_owner(kCompositor, no_compositor));
}

// Links in, captures out, over the recorded registry.
TEST(ScreenCaptures, WhichLinksAreCaptures) {
  struct Case {
    const char* what;
    std::vector<MediaLink> links;
    std::vector<ScreenCapture> captures;
  };
  const Case cases[] = {
      {"a link from the compositor's cast to another client", {{60, 40, 42}}, {{60, 40, 42, 32, kCapturer}}},
      {"cameras and programs' own sources are no casts", {{61, 41, 42}, {62, 45, 42}, {68, 49, 42}}, {}},
      // Another connection of the compositor's process: reported, and marked
      // (its capturer is a cast owner) so that its link is removed instead of
      // closing the compositor.
      {"the compositor's own recorder", {{63, 40, 43}}, {{63, 40, 43, 33, kCompositor}}},
      {"a link within the cast's own client", {{64, 40, 48}}, {}},
      // The capturer's client announces application.process.id = 1 (or the
      // compositor's id); the picture carries only the server's
      // pipewire.sec.pid, so the capture is pinned on the capturer whatever
      // it says.
      {"the capturer is the process the server saw", {{65, 44, 42}}, {{65, 44, 42, 32, kCapturer}}},
      // A client the server could not place, and a link whose input node has
      // not reached the picture yet: no process to close, the link is still
      // there.
      {"unknown capturers are still captures",
       {{66, 40, 47}, {67, 40, 99}},
       {{66, 40, 47, 36, std::nullopt}, {67, 40, 99, 0, std::nullopt}}},
  };
  for (const Case& c : cases) {
    MediaGraph graph = recorded_registry();
    graph.nodes.insert(graph.nodes.end() - 1, {48, 30, "Stream/Input/Video"});  // an input of the cast's own client
    graph.links = c.links;
    EXPECT_EQ(screen_captures(graph, gnome_owners()), c.captures) << c.what;
  }
  EXPECT_TRUE(is_cast_owner(kCompositor, gnome_owners()));
  EXPECT_FALSE(is_cast_owner(kCapturer, gnome_owners()));
}

TEST(ScreenCaptures, NothingWithoutAGraph) {
  MediaGraph graph;
  EXPECT_TRUE(screen_captures(graph, gnome_owners()).empty());
  EXPECT_TRUE(screen_casts(graph, gnome_owners()).empty());
}

TEST(ScreenCaptures, WhoEachCaptureIsBy) {
  constexpr int32_t kRemoteDesktop = 1500;
  constexpr int32_t kCopyNamedLikeIt = 1501;
  constexpr int32_t kPortal = 1502;
  CastOwners owners = gnome_owners();
  const auto base = owners.system_program_name;
  owners.system_program_name = [base](int32_t pid) -> std::optional<std::string> {
    if (pid == kRemoteDesktop) return "gnome-remote-desktop-daemon";
    if (pid == kPortal) return "xdg-desktop-portal";
    return base(pid);  // kCopyNamedLikeIt: a file the system does not vouch for
  };
  struct Case {
    const char* what;
    std::optional<int32_t> pid;
    Capturer by;
    const char* remote_access;
  };
  const Case cases[] = {
      {"an ordinary program", kCapturer, Capturer::Program, ""},
      {"the compositor's own recorder", kCompositor, Capturer::Desktop, ""},
      {"a portal backend", kPortalBackend, Capturer::Desktop, ""},
      {"the portal, for a sandboxed program", kPortal, Capturer::Desktop, ""},
      {"the desktop's remote-desktop service", kRemoteDesktop, Capturer::RemoteDesktop, "GNOME Remote Desktop"},
      {"a copy named like the service", kCopyNamedLikeIt, Capturer::Program, ""},
      {"a trusted program that is no such service", kWirePlumber, Capturer::Program, ""},
      {"no process", std::nullopt, Capturer::Unknown, ""},
  };
  for (const Case& c : cases) {
    ScreenCapture capture{70, 40, 42, 32, c.pid};
    const CaptureJudgement judged = judge_capture(capture, owners);
    EXPECT_EQ(judged.by, c.by) << c.what;
    EXPECT_EQ(judged.remote_access, c.remote_access) << c.what;
  }
}

TEST(ScreenCaptures, EachCaptureStartsOnceAndOnlyLiveLinksAreKept) {
  CaptureTracker tracker;
  const ScreenCapture a{60, 40, 42, 32, kCapturer};
  const ScreenCapture b{61, 40, 43, 33, kCompositor};
  EXPECT_EQ(tracker.started({a}), (std::vector<ScreenCapture>{a}));
  EXPECT_EQ(tracker.started({a, b}), (std::vector<ScreenCapture>{b}));
  EXPECT_TRUE(tracker.started({b, a}).empty());
  EXPECT_TRUE(tracker.started({}).empty());
  // Gone and back (a new link the server gave the same id): new again.
  EXPECT_EQ(tracker.started({a}), (std::vector<ScreenCapture>{a}));
}

}  // namespace
}  // namespace kestrova::desktop
