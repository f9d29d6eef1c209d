#pragma once
// X11 errors must never end the process: windows vanish between two requests
// of a scan, and Xlib's default handler would exit. One process-wide handler
// records errors on connections inside an X11ErrorTrap and passes errors of
// other connections (GDK's) to the handler that was there before, unless that
// was Xlib's default.

#include <X11/Xlib.h>

#include "adapters/linux/x11_error_handler.h"

namespace kestrova::linux_platform {

// Records X errors raised on DISPLAY by this thread while it lives. Each
// thread uses its own connection, so the record is kept per thread.
class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display);
  ~X11ErrorTrap();
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // The code of the last error since construction or the last reset, 0 when
  // none. Errors of requests without a reply show only after an XSync.
  int last_error() const;
  void reset();

 private:
  Display* previous_display_;
  int previous_error_;
};

}  // namespace kestrova::linux_platform
