#include "adapters/gtk/second_windows.h"

#include <algorithm>

#include "adapters/gtk/gtk_window.h"

namespace kestrova::gtk {
namespace {

constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

}  // namespace

SecondWindows::SecondWindows(webview::Listener& listener)
    : listener_(listener), open_([this](WebKitWebView* opener) { return open(opener); }) {}

SecondWindows::~SecondWindows() {
  for (GtkWidget* window : windows_) g_signal_handlers_disconnect_by_data(window, this);
}

WebKitWebView* SecondWindows::open(WebKitWebView* opener) {
  // A content manager of its own, without the main window's page scripts.
  // (WebKitGTK 2.50 runs the opener's scripts in a window a script opened all
  // the same, seen; the scripts themselves skip pages other than the site's.)
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "settings",
                                   webkit_web_view_get_settings(opener), "user-content-manager", manager, nullptr));
  g_object_unref(manager);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect_swapped(view, "ready-to-show", G_CALLBACK(gtk_widget_show_all), window);
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
  g_signal_connect(window, "destroy", G_CALLBACK(forget), this);
  track_committed_page(view);
  connect_navigation_signals(view, &listener_, NavigationRole::SecondWindow, &open_);
  windows_.push_back(window);
  return view;
}

void SecondWindows::close_all() {
  const std::vector<GtkWidget*> windows = windows_;
  for (GtkWidget* window : windows) gtk_widget_destroy(window);
}

void SecondWindows::forget(GtkWidget* window, gpointer self) {
  auto& windows = static_cast<SecondWindows*>(self)->windows_;
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

}  // namespace kestrova::gtk
