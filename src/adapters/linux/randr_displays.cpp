#include "adapters/linux/randr_displays.h"

#include <X11/extensions/Xrandr.h>

#include "adapters/linux/x11_connection.h"
#include "adapters/linux/x11_error_guard.h"

namespace kestrova::linux_platform {

Result<std::size_t> RandrDisplayCounter::active_monitors() const {
  X11Connection connection = open_x11_connection();
  if (!connection) return error("no X display");
  Display* display = connection.get();
  X11ErrorTrap trap(display);
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display, &event_base, &error_base) || !XRRQueryVersion(display, &major, &minor)) {
    return error("the X display has no RandR");
  }
  if (major < 1 || (major == 1 && minor < 5)) return error("the X display's RandR is older than 1.5");
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, DefaultRootWindow(display), True, &count);
  if (monitors == nullptr || trap.last_error() != 0) {
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    return error("the monitor query failed");
  }
  XRRFreeMonitors(monitors);
  return static_cast<std::size_t>(count < 0 ? 0 : count);
}

}  // namespace kestrova::linux_platform
