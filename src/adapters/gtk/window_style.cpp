#include "adapters/gtk/window_style.h"

#include <gtk/gtk.h>

namespace kestrova::gtk {
namespace {

// GTK takes each property from the provider of the highest priority that
// sets it, whatever the other rules' selectors: these win over the user's
// sheet and theme for every widget of ours, in every state. Colours are
// written out, not named, since the user's sheet can define the theme's
// named colours again.
constexpr const char* kWindowStyle = R"css(
* {
  opacity: 1;
}
window, window.background, window decoration, webkitwebview {
  background-color: #ffffff;
  background-image: none;
  border-image: none;
  border-style: none;
  box-shadow: none;
  outline-style: none;
  margin: 0;
  padding: 0;
}
)css";

// Above GTK_STYLE_PROVIDER_PRIORITY_USER (the user's gtk.css).
constexpr guint kPriority = GTK_STYLE_PROVIDER_PRIORITY_USER + 100;

}  // namespace

void fix_window_style() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kWindowStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider), kPriority);
  g_object_unref(provider);
}

}  // namespace kestrova::gtk
