#pragma once
// Feeds the window events lockdown listens to from GTK and X11: close
// requests (delete-event), focus changes (the window manager's active window,
// or GTK's is-active where no window manager publishes one), and keeps the
// window the way a test needs it: a close is refused while closing is off, a
// minimise is undone while minimising is off, and full screen is put back if
// the window manager drops it. Main thread only.

#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "adapters/gtk/gtk_active_window.h"
#include "adapters/gtk/gtk_lockdown_controls.h"
#include "ports/webview/window_events.h"

namespace kestrova::gtk {

class GtkLockdownWindowEvents {
 public:
  using Listener = std::function<void(webview::WindowEvent&)>;

  // Connects to the window of CONTROLS; both live for the process.
  GtkLockdownWindowEvents(GtkLockdownControls& controls, Listener listener);
  GtkLockdownWindowEvents(const GtkLockdownWindowEvents&) = delete;
  GtkLockdownWindowEvents& operator=(const GtkLockdownWindowEvents&) = delete;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer data);
  static void on_is_active(GObject* object, GParamSpec* spec, gpointer data);
  void focus_may_have_changed();
  void send(webview::WindowEvent& event);

  GtkLockdownControls& controls_;
  Listener listener_;
  std::optional<bool> last_focus_;
  ActiveWindowWatch active_window_watch_;
};

// The exit-request path of the application (the Quit item): RUN_EVENT may
// prevent the exit; otherwise the application quits.
void request_application_exit(GtkApplication* app, const std::function<void(webview::RunEvent&)>& run_event);

}  // namespace kestrova::gtk
