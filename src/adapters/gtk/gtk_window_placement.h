#pragma once
// Where the display server has a toplevel, and covering the screen where no
// window manager runs. Kept apart from the rest because the X11 headers
// define macros (Status, Bool) that clash with the program's names. Main
// thread only.
//
// X11: the window's top-level ancestor (its frame when a window manager
// frames it) is read from the X server, in root coordinates; the monitor is
// the RandR 1.5 monitor it overlaps most, asked of the X server each time
// (the toolkit's list does not follow `xrandr --setmonitor`); it is on top
// when no viewable window of another client is stacked above that top-level
// window over that monitor. Nothing a client writes
// (_NET_FRAME_EXTENTS, _NET_WM_STATE) is believed.
//
// Wayland: a client learns neither its position nor the stack. The
// compositor tells it its size and whether it holds it full screen (the
// configure event); the monitor is the one its surface entered. A window the
// compositor holds full screen is placed at its monitor's origin, with the
// stack unknown (compositors keep a full-screen window above the others);
// any other window is reported as not on top.

#include <gtk/gtk.h>

#include "base/result.h"
#include "ports/webview/lockdown_controls.h"

namespace kestrova::gtk {

Result<webview::WindowPlacement> read_window_placement(GtkWindow* window);

// True on an X11 screen that no window manager manages (no client holds
// the root window's substructure redirection, which only a window manager
// takes): nobody carries out full-screen or keep-above requests there.
bool x11_screen_unmanaged(GtkWindow* window);

// On an unmanaged X11 screen, the window's own place and size: what it
// goes back to after a test.
struct OwnPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
OwnPlace own_place(GtkWindow* window);

// On an unmanaged X11 screen: moves and sizes the window over the monitor
// it is on, and raises it. Requests of an unmanaged window go straight to the
// X server, so they take effect as asked.
void cover_monitor_unmanaged(GtkWindow* window);
void restore_place_unmanaged(GtkWindow* window, const OwnPlace& place);
void raise_unmanaged(GtkWindow* window);

}  // namespace kestrova::gtk
