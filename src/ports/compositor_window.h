#pragma once
// The application's own window as the compositor holds it, where the
// compositor lets a client ask (sway's IPC). A compositor can make a window
// translucent, move it out of full screen or hide it from the user's own
// settings (a `for_window` rule, a key binding) with no other client
// involved, and only the compositor knows. Implementations may be called
// from several threads at once.

#include <cstdint>
#include <optional>

#include "base/result.h"

namespace kestrova::ports {

struct CompositorWindowState {
  bool full_screen = false;
  // Nothing when the compositor does not tell (sway 1.7 sets a window's
  // opacity but leaves it out of its answers).
  std::optional<double> opacity;
  bool visible = true;
  bool focused = false;

  bool operator==(const CompositorWindowState&) const = default;
};

class CompositorWindow {
 public:
  virtual ~CompositorWindow() = default;

  // The window of process OWN_PID as the compositor COMPOSITOR_PID (the
  // holder of the Wayland socket) has it. Nothing when that compositor
  // offers no such view or holds no window of OWN_PID; an error when it
  // could not be asked.
  virtual Result<std::optional<CompositorWindowState>> window_of(int32_t compositor_pid, int32_t own_pid) const = 0;

  // Asks the compositor to show that window whole again: opaque, on the
  // screen, full screen and focused.
  virtual Status restore_window(int32_t compositor_pid, int32_t own_pid) const = 0;
  // Asks the compositor to draw that window fully opaque; for a compositor
  // that does not tell the opacity, at every look, since nothing else would
  // show a change.
  virtual Status make_opaque(int32_t compositor_pid, int32_t own_pid) const = 0;
};

}  // namespace kestrova::ports
