#include "adapters/gtk/gtk_active_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace kestrova::gtk {

namespace {

constexpr const char* kActiveWindowAtom = "_NET_ACTIVE_WINDOW";

// The active window's id; nullopt when the property is missing or unreadable.
std::optional<::Window> read_active_window(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  Atom atom = gdk_x11_get_xatom_by_name_for_display(display, kActiveWindowAtom);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  gdk_x11_display_error_trap_push(display);
  int status = XGetWindowProperty(xdisplay, DefaultRootWindow(xdisplay), atom, 0, 1, False, XA_WINDOW, &type, &format,
                                  &count, &remaining, &data);
  bool failed = gdk_x11_display_error_trap_pop(display) != 0 || status != Success;
  std::optional<::Window> active;
  if (!failed && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr)
    active = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  return active;
}

// The active window as last read, read again only when it may have
// changed. Selecting property changes on the root window makes the X server
// send a PropertyNotify each time the window manager sets or removes the
// property, so a value read once stays right until such a notice: one GDK
// has already taken from the connection (its filter below marks the value
// stale) or one still waiting in the connection's queue (looked for without
// a round trip). A page asks whether the window is focused at every
// lockdown_status, and the round trip was most of that call's cost.
class KeptActiveWindow {
 public:
  std::optional<::Window> get(GdkDisplay* display) {
    if (display != display_) watch(display);
    if (root_ == nullptr) return read_active_window(display);
    if (!stale_ && notice_waiting()) stale_ = true;
    if (stale_) {
      // Marked fresh before the read: a notice that arrives while it runs
      // marks it stale again.
      stale_ = false;
      value_ = read_active_window(display);
    }
    return value_;
  }

 private:
  void watch(GdkDisplay* display) {
    if (root_ != nullptr) gdk_window_remove_filter(root_, filter, this);
    display_ = display;
    root_ = nullptr;
    stale_ = true;
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    if (root_ == nullptr) return;
    atom_ = gdk_x11_get_xatom_by_name_for_display(display, kActiveWindowAtom);
    gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, filter, this);
  }

  bool notice_waiting() const {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
    if (XEventsQueued(xdisplay, QueuedAfterReading) == 0) return false;
    Look look{GDK_WINDOW_XID(root_), atom_, false};
    XEvent event;
    // The predicate never takes an event: they stay queued for GDK.
    XCheckIfEvent(xdisplay, &event, is_notice, reinterpret_cast<XPointer>(&look));
    return look.found;
  }

  struct Look {
    ::Window root;
    Atom atom;
    bool found;
  };

  static int is_notice(Display*, XEvent* event, XPointer arg) {
    auto* look = reinterpret_cast<Look*>(arg);
    if (event->type == PropertyNotify && event->xproperty.window == look->root && event->xproperty.atom == look->atom)
      look->found = true;
    return False;
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<KeptActiveWindow*>(data);
    const auto* event = static_cast<const XEvent*>(xevent);
    if (event->type == PropertyNotify && event->xproperty.atom == self->atom_) self->stale_ = true;
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_ = nullptr;
  GdkWindow* root_ = nullptr;
  Atom atom_ = None;
  bool stale_ = true;
  std::optional<::Window> value_;
};

KeptActiveWindow& kept_active_window() {
  static auto* kept = new KeptActiveWindow();  // main thread only; kept for the life of the process
  return *kept;
}

}  // namespace

std::optional<bool> is_active_toplevel(GtkWindow* window) {
  if (window == nullptr) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return std::nullopt;
  auto active = kept_active_window().get(gdk_window_get_display(gdk_window));
  if (!active) return std::nullopt;
  return *active == gdk_x11_window_get_xid(gdk_window);
}

guint32 x11_server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return GDK_CURRENT_TIME;
  return gdk_x11_get_server_time(gdk_window);
}

ActiveWindowWatch::ActiveWindowWatch(std::function<void()> changed) : changed_(std::move(changed)) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  root_ = gdk_get_default_root_window();
  if (root_ == nullptr) return;
  atom_ = gdk_x11_get_xatom_by_name_for_display(display, kActiveWindowAtom);
  // Keep whatever the toolkit already listens to on the root window.
  gdk_window_set_events(root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
  gdk_window_add_filter(root_, filter, this);
}

ActiveWindowWatch::~ActiveWindowWatch() {
  if (root_ != nullptr) gdk_window_remove_filter(root_, filter, this);
}

GdkFilterReturn ActiveWindowWatch::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<ActiveWindowWatch*>(data);
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != PropertyNotify || event->xproperty.atom != self->atom_) return GDK_FILTER_CONTINUE;
  try {
    if (self->changed_) self->changed_();
  } catch (...) {
    // Nothing may escape into GDK.
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace kestrova::gtk
