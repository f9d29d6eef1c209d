#pragma once
// Screen casts and who captures them, judged on a picture of the user's
// media graph (ports::MediaGraph). On Wayland a program gets the screen's
// frames from a video source node that the compositor (or a desktop-portal
// backend acting for it) offers, through a link to a node of its own.
//
// Who offers a cast is told only from facts the program cannot choose: the
// process id the media server read from the connection, and whether that
// process is the compositor or runs a desktop-portal backend whose program
// file the system vouches for. A camera, or any video source another program
// makes, is not a cast. Who captures is told the same way; the process id a
// client announces about itself is never read.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/snapshot.h"
#include "ports/screen_captures.h"

namespace kestrova::desktop {

// Who may offer screen casts on this desktop.
struct CastOwners {
  // The process that holds the compositor's listening socket; nothing when
  // there is no compositor to ask (then only portal backends offer casts).
  std::optional<int32_t> compositor_pid;
  // The program file PID runs when the system vouches for it (the file name
  // only), as ProcessTable::system_program_name answers.
  std::function<std::optional<std::string>(int32_t pid)> system_program_name;
};

// True when PID is the compositor or a trusted desktop-portal backend
// (a system program file named xdg-desktop-portal-…).
bool is_cast_owner(int32_t pid, const CastOwners& owners);

// The ids of the nodes that are screen casts: a video source (media class
// Video/Source, or Stream/Output/Video as GNOME's compositor offers its
// casts) made by a client whose process is a cast owner. In id order.
std::vector<uint32_t> screen_casts(const ports::MediaGraph& graph, const CastOwners& owners);

struct ScreenCapture {
  uint32_t link = 0;
  uint32_t cast = 0;  // the cast's node
  uint32_t capturer_node = 0;
  uint32_t capturer_client = 0;  // 0 when the node names no client
  // The capturing process as the media server knows it; nothing when the
  // server could not tell (then only removing the link ends the capture).
  // It may be the compositor itself (a recorder of the desktop's own) or a
  // portal relaying frames: is_cast_owner tells, when a capture is acted on,
  // that it is a part of the desktop whose link is removed rather than a
  // program to close.
  std::optional<int32_t> capturer_pid;

  bool operator==(const ScreenCapture&) const = default;
};

// Every link from a screen cast to a node of another client, in link order.
// Asks about the trust of cast owners only (the links' output ends), so a
// pass with captures already known costs no program-file checks for them.
std::vector<ScreenCapture> screen_captures(const ports::MediaGraph& graph, const CastOwners& owners);

// Who a capture is by, and so what becomes of it.
enum class Capturer {
  Program,        // an ordinary program: listed as running, closed during a test
  RemoteDesktop,  // the desktop's remote-desktop service serving a client: remote access
  Desktop,        // the compositor, a portal backend or the portal itself (which a
                  // sandboxed program captures through): its link is removed
  Unknown,        // no process the server could name: its link is removed
};

struct CaptureJudgement {
  Capturer by = Capturer::Unknown;
  // For RemoteDesktop, the name remote access is reported under.
  std::string remote_access;
};

// What CAPTURE is, from the capturer's process id as the server read it and
// the program file the system vouches for (never its name).
CaptureJudgement judge_capture(const ScreenCapture& capture, const CastOwners& owners);

// The captures that started since the last call: each capture is new once,
// by its link. Holds the links of the last call only, so it stays as small
// as the graph however many captures come and go.
class CaptureTracker {
 public:
  std::vector<ScreenCapture> started(const std::vector<ScreenCapture>& now);

 private:
  std::vector<uint32_t> known_links_;  // sorted
};

// The cast owners of SNAPSHOT's desktop: its compositor, and programs judged
// by the program file the snapshot vouches for.
CastOwners cast_owners(const Snapshot& snapshot);

// The captures on SNAPSHOT's media graph.
std::vector<ScreenCapture> screen_captures(const Snapshot& snapshot);

}  // namespace kestrova::desktop
