#pragma once
// X11 errors must never end the process: windows vanish between two requests
// of a scan, and Xlib's default handler would exit. This installs one
// process-wide handler (see x11_error_guard.h); no Xlib header comes with it,
// so the composition root can call it without Xlib's macros.

namespace kestrova::linux_platform {

// Idempotent and thread-safe. The application calls it after the toolkit has
// opened its display; traps call it on first use.
void install_x11_error_handler();

}  // namespace kestrova::linux_platform
