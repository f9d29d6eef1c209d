/*
 * Launches the desktop's default handler for a URI and turns a failure into an error status with
 * GIO's message.
 */
#include "adapters/gtk/gtk_opener.h"

#include <gio/gio.h>

#include <string>

namespace kestrova::gtk {

Status GtkOpener::open_uri(std::string_view uri) {
  // A string_view need not end in a null character, which GIO expects.
  std::string text(uri);
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &err)) return ok_status();
  std::string message = err != nullptr ? err->message : "cannot open " + text;
  g_clear_error(&err);
  return error(message);
}

}  // namespace kestrova::gtk
