#pragma once
// A private connection to the X display named by DISPLAY. Every scan opens its
// own, so no Xlib connection is ever shared between threads.

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::linux_platform {

struct X11DisplayCloser {
  void operator()(Display* display) const;
};
using X11Connection = std::unique_ptr<Display, X11DisplayCloser>;

// A new connection, or null when there is no display to connect to.
X11Connection open_x11_connection();

// Property readers. Each answers nothing when the property is absent, has
// another type or format, or the window is gone (callers hold an X11ErrorTrap).
std::optional<std::vector<unsigned long>> read_cardinal_list(Display* display, Window window, Atom property,
                                                             Atom type);
std::optional<std::string> read_text_property(Display* display, Window window, Atom property, Atom type);

}  // namespace kestrova::linux_platform
