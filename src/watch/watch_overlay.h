#pragma once
// Finding windows of other programs laid over the application's main window:
// which windows count, in front-to-back order, one candidate per process.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};
using OwnerLookup = std::function<WindowOwner(int32_t pid)>;

// What one look at the windows found.
struct OverlayScan {
  ports::WindowScan outcome = ports::WindowScan::Done;
  // The owners of windows in front of the main window, in front-to-back
  // order, each process once: of the windows seen before the display
  // stopped answering (NoAnswer), none without a display (NoDisplay).
  std::vector<OverlayCandidate> candidates;
};

OverlayScan collect_overlay_candidates(const ports::WindowStack& windows, int32_t own_pid, const OwnerLookup& owner_of);

}  // namespace kestrova::watch
