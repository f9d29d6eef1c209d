#include "watch/watch_overlay.h"

#include <algorithm>

namespace kestrova::watch {
namespace {

bool is_own_window(const ports::StackWindow& window, int32_t own_pid) {
  return window.main_window || (window.owner_pid && *window.owner_pid == own_pid);
}

bool too_faint_or_small(const ports::StackWindow& window, const ports::WindowBounds& bounds) {
  const bool transparent = window.alpha && *window.alpha < kOverlayMinAlpha;
  if (transparent || bounds.width < kOverlayMinWidth) return true;
  if (bounds.y > 0) return bounds.height < kOverlayMinHeight;
  return bounds.height <= kTopStripMaxHeight;
}

}  // namespace

OverlayScan collect_overlay_candidates(const ports::WindowStack& windows, int32_t own_pid,
                                       const OwnerLookup& owner_of) {
  OverlayScan scan;
  std::vector<OverlayCandidate>& candidates = scan.candidates;
  bool behind_main = false;
  scan.outcome = windows.visit_front_to_back([&](const ports::StackWindow& window) {
    if (!window.owner_pid && !window.main_window) return true;
    if (!window.bounds) return true;
    const ports::WindowBounds& bounds = *window.bounds;
    if (behind_main) {
      // Hidden by the main window: only assistive tools' windows matter
      // here, which must not stay hidden.
      if (window.id != 0 && window.owner_pid && !is_own_window(window, own_pid) &&
          owner_of(*window.owner_pid).assistive) {
        scan.assistive_behind.push_back(window.id);
      }
      return true;
    }
    if (is_own_window(window, own_pid)) {
      if (bounds.width >= kMainWindowMinWidth && bounds.height >= kMainWindowMinHeight) {
        // Everything behind the main window is hidden by it, unless the main
        // window itself has been pushed below the others.
        scan.main_window = window.id;
        behind_main = !(window.layer && *window.layer < 0);
      }
      return true;
    }
    if (too_faint_or_small(window, bounds)) return true;
    const int32_t pid = *window.owner_pid;
    const WindowOwner owner = owner_of(pid);
    // An interpreted assistive tool is protected by the client rule (never
    // closed), but only its own arguments say it is the tool: its windows
    // over the test are told, under the tool's name.
    const bool interpreted_tool = owner.assistive && owner.assistive->interpreted;
    if (owner.desktop && !interpreted_tool) return true;
    const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                  [&](const OverlayCandidate& candidate) { return candidate.pid == pid; });
    if (seen) return true;
    if (interpreted_tool) {
      candidates.push_back({pid, owner.assistive->name, true});
    } else {
      candidates.push_back({pid, owner.name.empty() ? "App " + std::to_string(pid) : owner.name});
    }
    return true;
  });
  return scan;
}

}  // namespace kestrova::watch
