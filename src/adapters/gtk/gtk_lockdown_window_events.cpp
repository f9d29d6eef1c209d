/*
 * Turns GTK signals into window events for one listener, and undoes changes the controls do not
 * allow at the moment. Focus news comes in two ways, from GTK's is-active property and from the
 * active-window watch; both end in focus_may_have_changed, which reports real changes only. The
 * handlers receive this object as plain data, so it has to live as long as the window.
 */
#include "adapters/gtk/gtk_lockdown_window_events.h"

namespace kestrova::gtk {

GtkLockdownWindowEvents::GtkLockdownWindowEvents(GtkLockdownControls& controls, Listener listener)
    : controls_(controls), listener_(std::move(listener)), active_window_watch_([this] { focus_may_have_changed(); }) {
  GtkWindow* window = controls_.widget();
  if (window == nullptr) return;
  // Read before the signals are connected, so the first notice is compared with the real state and
  // not reported as a change by itself.
  last_focus_ = controls_.focused_now();
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_is_active), this);
}

void GtkLockdownWindowEvents::send(webview::WindowEvent& event) {
  try {
    if (listener_) listener_(event);
  } catch (...) {
    // Nothing may escape into GTK.
  }
}

gboolean GtkLockdownWindowEvents::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkLockdownWindowEvents*>(data);
  webview::WindowEvent event{webview::WindowEvent::Kind::CloseRequested};
  // The listener hears of the request even while closing is off; either side alone can keep the
  // window open.
  self->send(event);
  // TRUE keeps the window open.
  return event.close_prevented || !self->controls_.closable() ? TRUE : FALSE;
}

gboolean GtkLockdownWindowEvents::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* self = static_cast<GtkLockdownWindowEvents*>(data);
  GtkWindow* window = self->controls_.widget();
  if (window == nullptr) return FALSE;
  // The mask limits this to the moment of minimising: other state changes of an already minimised
  // window do not present it again.
  bool minimised = (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
                   (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (minimised && !self->controls_.minimizable()) self->controls_.present_now();
  bool left_fullscreen = (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0 &&
                         (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0;
  if (left_fullscreen && self->controls_.covers_screen()) gtk_window_fullscreen(window);
  // FALSE lets the other handlers of this event run.
  return FALSE;
}

void GtkLockdownWindowEvents::on_is_active(GObject*, GParamSpec*, gpointer data) {
  static_cast<GtkLockdownWindowEvents*>(data)->focus_may_have_changed();
}

void GtkLockdownWindowEvents::focus_may_have_changed() {
  bool focused = controls_.focused_now();
  // An empty last_focus_ equals neither true nor false, so without a starting value the first
  // reading is reported.
  if (last_focus_ == focused) return;
  // Stored before sending, so a listener that causes another check does not get the same change
  // twice.
  last_focus_ = focused;
  webview::WindowEvent event{webview::WindowEvent::Kind::FocusChanged, focused};
  send(event);
}

void request_application_exit(GtkApplication* app, const std::function<void(webview::RunEvent&)>& run_event) {
  webview::RunEvent event{webview::RunEvent::Kind::ExitRequested};
  try {
    if (run_event) run_event(event);
  } catch (...) {
  }
  // An exception from RUN_EVENT does not stop the exit by itself; only exit_prevented, as it
  // stands by then, does.
  if (!event.exit_prevented && app != nullptr) g_application_quit(G_APPLICATION(app));
}

}  // namespace kestrova::gtk
