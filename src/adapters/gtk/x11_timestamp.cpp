#include "adapters/gtk/x11_timestamp.h"

#include <gdk/gdkx.h>

namespace kestrova::gtk {

guint32 x11_server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(gdk_window);
}

}  // namespace kestrova::gtk
