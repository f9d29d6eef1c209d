#pragma once
// Finding windows of other programs laid over the application's main window:
// which windows count, in front-to-back order, one candidate per process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/process_table.h"
#include "ports/window_stack.h"

namespace kestrova::watch {

// Our own window counts as the main window from this size up.
inline constexpr double kMainWindowMinWidth = 400;
inline constexpr double kMainWindowMinHeight = 300;
// Other windows narrower or lower than this are ignored...
inline constexpr double kOverlayMinWidth = 4;
inline constexpr double kOverlayMinHeight = 4;
// ...and so is a strip at the top edge up to this height (a menu or status
// bar), and anything more transparent than this alpha.
inline constexpr double kTopStripMaxHeight = 40;
inline constexpr double kOverlayMinAlpha = 0.05;

struct OverlayCandidate {
  int32_t pid = 0;
  std::string name;
  // The window is an interpreted assistive tool's (an on-screen keyboard
  // over the page is what it is for): told once with the tool's name, never
  // closed, and the test window is not raised over it.
  bool assistive = false;

  bool operator==(const OverlayCandidate&) const = default;
};

// What is known about the process owning a window.
struct WindowOwner {
  std::string name;  // the application's name as shown; empty when unknown
  // The desktop's own or this application's, by the rule that decides what
  // is listed (running_apps::is_desktop_client): the window manager, panels,
  // assistive tools, input methods draw over other windows by design. Never
  // told by a name: any program can call itself one of them.
  bool desktop = false;
  // The assistive tool the owner runs (ProcessTable::assistive_tool). One
  // whose file the system vouches for is the desktop's (DESKTOP); an
  // interpreted one is vouched for by its own arguments only, which any
  // program of the user's can write, so its windows over the test are told,
  // under the tool's name, though the client rule protects it.
  std::optional<ports::AssistiveTool> assistive;
};
using OwnerLookup = std::function<WindowOwner(int32_t pid)>;

// What one look at the windows found.
struct OverlayScan {
  ports::WindowScan outcome = ports::WindowScan::Done;
  // The owners of windows in front of the main window, in front-to-back
  // order, each process once: of the windows seen before the display
  // stopped answering (NoAnswer), none without a display (NoDisplay).
  std::vector<OverlayCandidate> candidates;
  // Windows of assistive tools behind the main window (an on-screen
  // keyboard the full-screen test window would hide), and the main window's
  // id: the watch keeps them above it.
  std::vector<uint64_t> assistive_behind;
  uint64_t main_window = 0;
};

OverlayScan collect_overlay_candidates(const ports::WindowStack& windows, int32_t own_pid, const OwnerLookup& owner_of);

}  // namespace kestrova::watch
