#pragma once
// Kept apart because the X11 headers define macros (Status, Bool) that clash
// with the program's names.

#include <gtk/gtk.h>

namespace kestrova::gtk {

// A current X server timestamp for WINDOW's display, or GDK_CURRENT_TIME when
// the window is not on X11 or not realised. Presenting a window with it lets
// the window manager grant focus although no user input reached us.
guint32 x11_server_time(GtkWindow* window);

}  // namespace kestrova::gtk
