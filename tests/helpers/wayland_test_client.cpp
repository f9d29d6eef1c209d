// A plain application window for the Wayland end-to-end suite: a native
// Wayland client under GDK_BACKEND=wayland, an Xwayland client under
// GDK_BACKEND=x11. Prints "ready" once its window is on screen, then runs
// until it is closed or signalled.
//   wayland_test_client TITLE

#include <gtk/gtk.h>

#include <cstdio>

namespace {

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
  std::printf("key %s\n", gdk_keyval_name(event->keyval));
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "test client");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
