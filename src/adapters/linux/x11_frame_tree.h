#pragma once
// Where the window manager's clients sit in the X window tree. A top-level
// window (a child of the root) is a client itself, or a frame the window
// manager made around one: the client is then inside, a level or two down.
// A client is told by the WM_STATE the window manager puts on it (Normal or
// Iconic); a window of another client than the frame's maker, inside a frame
// with no such client, stands for the client too (a client that took its
// WM_STATE away). The window manager's client list on the root window is
// not needed, and is no proof: any client can rewrite it.
//
// The tree is read level by level, each level's requests all sent before
// its replies are read. Inside a frame, a window the frame's maker made is
// decoration or a container (looked into, never a client), and a window of
// another client is a client candidate (its WM_STATE read, never looked
// into): a window manager's decorations are most of the windows there, and
// each asked about only once keeps a walk to a few requests per window.

#include <xcb/xcb.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "adapters/linux/xcb_scan.h"

namespace kestrova::linux_platform {

// How deep a frame may nest its client (openbox: frame, then client).
inline constexpr int kMaxFrameDepth = 3;
// At most this many windows are looked at inside frames in one walk.
inline constexpr std::size_t kMaxFrameNodes = 8192;

// A window looked at: a top-level window (depth 0) or a window inside a
// frame. Children are indices into the same list.
struct FrameNode {
  xcb_window_t window = 0;
  int depth = 0;
  bool is_client = false;  // WM_STATE Normal or Iconic: a client the window manager manages
  bool children_read = false;
  std::size_t first_child = 0;
  std::size_t child_count = 0;
  uint32_t frame_base = 0;  // inside a frame: the resource base of the frame's maker
  bool state_asked = false;
  xcb_get_property_cookie_t wm_state{};
  xcb_query_tree_cookie_t tree{};
  bool tree_asked = false;
};

// Sends the requests for NODES from FIRST on: WM_STATE, and the children
// where a frame may go deeper.
void ask_frame_nodes(XcbScan& scan, std::vector<FrameNode>& nodes, std::size_t first);

// Reads the replies for NODES [FIRST, END); the children of those that are
// no clients (and, where DESCEND is given, are marked in it, by index from
// FIRST) are appended as the next level.
void read_frame_nodes(XcbScan& scan, std::vector<FrameNode>& nodes, std::size_t first, std::size_t end,
                      const std::vector<bool>* descend);

// Reads the levels below the nodes from LEVEL_START on, until none is left
// or the scan has run out of time.
void read_frame_levels(XcbScan& scan, std::vector<FrameNode>& nodes, std::size_t level_start);

// The managed client the top-level window NODES[INDEX] stands for: itself
// when it is a client, else the first client inside (children looked at
// from the top down), else the first window inside made by another client
// than the frame. Nothing when there is none.
std::optional<xcb_window_t> client_inside(const std::vector<FrameNode>& nodes, std::size_t index, uint32_t client_bits);

}  // namespace kestrova::linux_platform
