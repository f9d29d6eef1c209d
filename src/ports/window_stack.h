#pragma once
// The windows on screen, front to back, as the environment watch needs them
// to find windows laid over the application's main window. Implementations
// read the live desktop and may be called from the watch thread.

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrova::ports {

struct WindowBounds {
  double x = 0;  // left edge, in screen coordinates
  double y = 0;  // top edge; 0 is the top of the screen
  double width = 0;
  double height = 0;
};

struct StackWindow {
  std::optional<int32_t> owner_pid;    // nothing when the owner cannot be told
  std::optional<WindowBounds> bounds;  // nothing when the geometry cannot be read
  std::optional<double> alpha;         // 0 (invisible) to 1; nothing: opaque
  // Stacking layer: 0 for ordinary windows, negative for windows kept below
  // the others; nothing when unknown.
  std::optional<int64_t> layer;
  bool main_window = false;  // the application's own main window
  // The window's id on the display, to name it back in keep_above; 0 for a
  // window put inside another, which cannot be stacked apart from it.
  uint64_t id = 0;
};

// How a look at the windows ended.
enum class WindowScan {
  Done,       // every window was visited, or the visit asked to stop
  NoDisplay,  // there is no display to look at: nothing was visited
  NoAnswer,   // the display stopped answering (another program holds it):
              // the windows visited so far are all there is
};

class WindowStack {
 public:
  virtual ~WindowStack() = default;

  // Calls VISIT for each visible window from the frontmost backwards, until
  // VISIT returns false or the windows run out. Waits for the display a
  // bounded time only.
  virtual WindowScan visit_front_to_back(const std::function<bool(const StackWindow&)>& visit) const = 0;

  // Stacks WINDOW above BELOW (ids from a visit) and keeps it there while
  // both are shown, whatever layer the window manager gives BELOW (a
  // full-screen window's): an assistive tool's window the test window must
  // not cover. False when it could not be asked. release_kept_above undoes
  // every such request still standing.
  virtual bool keep_above(uint64_t /*window*/, uint64_t /*below*/) const { return false; }
  virtual void release_kept_above() const {}
};

}  // namespace kestrova::ports
