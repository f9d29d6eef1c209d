/*
 * Starts from the description supplied at construction and overrides its display server with the
 * one GDK is really connected to, asked afresh on each call.
 */
#include "adapters/gtk/gtk_display_session.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace kestrova::gtk {

GtkDisplaySession::GtkDisplaySession(std::function<ports::DisplaySessionInfo()> described)
    : described_(std::move(described)) {}

ports::DisplaySessionInfo GtkDisplaySession::session() const {
  ports::DisplaySessionInfo info = described_ ? described_() : ports::DisplaySessionInfo{};
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return info;
  // A display of neither kind leaves the described server as it was.
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    info.display_server = ports::DisplayServer::Wayland;
  } else if (GDK_IS_X11_DISPLAY(display)) {
    info.display_server = ports::DisplayServer::X11;
  }
  return info;
}

}  // namespace kestrova::gtk
