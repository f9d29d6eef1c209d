#include "watch/watch_overlay.h"

#include <algorithm>
#include <array>

#include "catalogue/catalogue.h"

namespace kestrova::watch {
namespace {

using namespace std::string_view_literals;

// Input-method frameworks start many helpers under one prefix (ibus-ui-gtk3,
// ibus-extension-gtk3, fcitx5-qt-x11, uim-candwin-gtk, scim-panel-gtk...).
constexpr std::array kInputMethodPrefixes = {"ibus-"sv, "ibus"sv, "fcitx"sv, "uim-"sv,    "scim"sv,
                                             "hime"sv,  "gcin"sv, "nimf"sv,  "kimpanel"sv};

bool is_own_window(const ports::StackWindow& window, int32_t own_pid) {
  return window.main_window || (window.owner_pid && *window.owner_pid == own_pid);
}

bool too_faint_or_small(const ports::StackWindow& window, const ports::WindowBounds& bounds) {
  const bool transparent = window.alpha && *window.alpha < kOverlayMinAlpha;
  if (transparent || bounds.width < kOverlayMinWidth) return true;
  if (bounds.y > 0) return bounds.height < kOverlayMinHeight;
  return bounds.height <= kTopStripMaxHeight;
}

// The window manager, panels, assistive tools and input methods draw over
// other windows by design. Told by the program file the system vouches for:
// the window's own name, its class or the process name would let any
// program pass as one of them.
bool belongs_to_desktop(const WindowOwner& owner) {
  if (owner.assistive && !owner.assistive->interpreted) return true;
  return owner.system_program &&
         (catalogue::is_protected_app(*owner.system_program) || is_input_method_process(*owner.system_program));
}

}  // namespace

bool is_input_method_process(std::string_view program_name) {
  const std::string name = catalogue::normalize_process_name(program_name);
  if (name.empty()) return false;
  return std::any_of(kInputMethodPrefixes.begin(), kInputMethodPrefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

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
    if (belongs_to_desktop(owner)) return true;
    const bool seen = std::any_of(candidates.begin(), candidates.end(),
                                  [&](const OverlayCandidate& candidate) { return candidate.pid == pid; });
    if (seen) return true;
    if (owner.assistive) {
      candidates.push_back({pid, owner.assistive->name, true});
    } else {
      candidates.push_back({pid, owner.name.empty() ? "App " + std::to_string(pid) : owner.name});
    }
    return true;
  });
  return scan;
}

}  // namespace kestrova::watch
