/*
 * Keeps the keyboard grab and the session inhibition for one window at a time. engage() drops the
 * previous hold, takes the new one and starts a timer whose ticks call regrab() until release() or
 * the window's end. window_ doubles as the sign that the keyboard is wanted, even while the grab
 * itself is lost.
 */
#include "adapters/gtk/gtk_desktop_hold.h"

#include <string>

namespace kestrova::gtk {

namespace {

// Four checks a second, so a lost grab is noticed within about a quarter of a second.
constexpr guint kRegrabIntervalMs = 250;

GdkSeat* seat_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  return display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
}

GdkGrabStatus grab_keyboard(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkSeat* seat = seat_of(window);
  if (gdk_window == nullptr || seat == nullptr) return GDK_GRAB_NOT_VIEWABLE;
  // Owner events: keys still go to whichever of our widgets has focus.
  GdkGrabStatus status =
      gdk_seat_grab(seat, gdk_window, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr, nullptr);
  // On Wayland the grab is a request to inhibit the compositor's shortcuts;
  // wait for the compositor to have read it, so that no Alt+Tab played right
  // after lockdown is answered still reaches the compositor.
  if (status == GDK_GRAB_SUCCESS) gdk_display_sync(gtk_widget_get_display(GTK_WIDGET(window)));
  return status;
}

// Asks GDK about grabs made by this process, whichever of its windows holds them. That is why
// regrab() leaves a popup's grab alone.
bool keyboard_grabbed_here(GtkWindow* window) {
  GdkSeat* seat = seat_of(window);
  GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
  return keyboard != nullptr && gdk_display_device_is_grabbed(gtk_widget_get_display(GTK_WIDGET(window)), keyboard);
}

std::string grab_error(GdkGrabStatus status) {
  switch (status) {
    case GDK_GRAB_ALREADY_GRABBED: return "the keyboard is grabbed by another client";
    case GDK_GRAB_INVALID_TIME: return "the keyboard grab came too late";
    case GDK_GRAB_NOT_VIEWABLE: return "the window is not visible";
    case GDK_GRAB_FROZEN: return "the keyboard is frozen by another grab";
    default: return "the keyboard could not be grabbed";
  }
}

}  // namespace

DesktopGrab::~DesktopGrab() { release(); }

Status DesktopGrab::engage(GtkApplication* app, GtkWindow* window, const webview::DesktopHold& hold) {
  if (window == nullptr) return error("the window no longer exists");
  release();
  if (!hold.hold_keyboard && !hold.hold_session) return ok_status();
  GdkGrabStatus status = GDK_GRAB_SUCCESS;
  if (hold.hold_keyboard) {
    status = grab_keyboard(window);
    // Recorded even if the grab failed, since the timer and regrab() depend on it. The weak
    // pointer makes GObject set window_ to null when the window is destroyed.
    window_ = window;
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  if (hold.hold_session && app != nullptr) {
    app_ = app;
    inhibit_cookie_ = gtk_application_inhibit(app, window,
                                              static_cast<GtkApplicationInhibitFlags>(GTK_APPLICATION_INHIBIT_LOGOUT |
                                                                                      GTK_APPLICATION_INHIBIT_SWITCH),
                                              "A test is in progress");
  }
  // Even when the first grab fails (the window manager holds the keyboard
  // during a switch), keep trying while the test runs.
  if (window_ != nullptr) timer_ = g_timeout_add(kRegrabIntervalMs, on_tick, this);
  // An error here does not undo anything: the timer keeps trying and any inhibition stays, so the
  // caller still has to call release().
  if (status != GDK_GRAB_SUCCESS) return error(grab_error(status));
  return ok_status();
}

void DesktopGrab::release() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  if (window_ != nullptr) {
    if (GdkSeat* seat = seat_of(window_); seat != nullptr && keyboard_grabbed_here(window_)) gdk_seat_ungrab(seat);
    // The weak pointer must go before window_ is cleared or reused, or GObject would later write
    // null into this field.
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    window_ = nullptr;
  }
  // A cookie of 0 means that GTK granted no inhibition, so there is none to lift.
  if (app_ != nullptr && inhibit_cookie_ != 0) gtk_application_uninhibit(app_, inhibit_cookie_);
  inhibit_cookie_ = 0;
  app_ = nullptr;
}

void DesktopGrab::regrab() {
  if (window_ == nullptr || keyboard_grabbed_here(window_)) return;
  // A grab on an unmapped window would fail as not viewable; a later tick tries again.
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  (void)grab_keyboard(window_);
}

gboolean DesktopGrab::on_tick(gpointer data) {
  auto* self = static_cast<DesktopGrab*>(data);
  if (self->window_ == nullptr) {
    // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep release() from
    // removing it a second time.
    self->timer_ = 0;
    return G_SOURCE_REMOVE;
  }
  self->regrab();
  return G_SOURCE_CONTINUE;
}

}  // namespace kestrova::gtk
