#pragma once
// Whether the display server the application's window is on is itself shown
// inside another one: a compositor running as a client of another compositor
// or X server (`WLR_BACKENDS=wayland sway`, a nested GNOME Shell or KWin), or
// an X server of the user's shown in a window of another display (Xephyr,
// Xnest, a rootful Xwayland). Whatever the test window covers, it then covers
// only the inner display's window, and the outer display shows other programs
// beside or over it, out of reach of every check. Implementations read the
// live system and may be called from several threads at once.

#include <optional>
#include <string>

#include "base/result.h"
#include "ports/display_session.h"

namespace kestrova::ports {

struct NestedDisplay {
  // The display server the window is on, by the kernel's name of its
  // process ("sway", "Xephyr").
  std::string server;
  // The display it is a client of: a Wayland socket's name ("wayland-0") or
  // an X display (":0").
  std::string host;

  bool operator==(const NestedDisplay&) const = default;
};

class DisplayNesting {
 public:
  virtual ~DisplayNesting() = default;

  // The other display the display server of SERVER's kind is shown in;
  // nothing when it is a client of none (or its process is not the user's to
  // read, as the system's own X server is not). An error when the display
  // server cannot be told at all.
  virtual Result<std::optional<NestedDisplay>> nested_in(DisplayServer server) const = 0;
};

}  // namespace kestrova::ports
