#include "adapters/gtk/gtk_window_placement.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kestrova::gtk {

namespace {

using webview::ScreenRect;
using webview::WindowPlacement;

// Deep enough for any window manager's frame (openbox: frame, client).
constexpr int kMaxAncestors = 16;

std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t w = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width) -
                         std::max<std::int64_t>(a.x, b.x);
  const std::int64_t h = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height) -
                         std::max<std::int64_t>(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

ScreenRect scaled(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, r.width * scale, r.height * scale};
}

// The monitor WINDOW_RECT overlaps most, as the X server has its monitors
// now (RandR 1.5: a monitor set with `xrandr --setmonitor` too, which the
// toolkit's list does not follow); nothing when none overlaps or the server
// has no such monitors.
std::optional<ScreenRect> x11_monitor_under(Display* xdisplay, ::Window root, const ScreenRect& window_rect) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(xdisplay, &event_base, &error_base) || !XRRQueryVersion(xdisplay, &major, &minor) ||
      (major == 1 && minor < 5))
    return std::nullopt;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(xdisplay, root, True, &count);
  if (monitors == nullptr) return std::nullopt;
  std::optional<ScreenRect> best;
  std::int64_t best_overlap = 0;
  for (int i = 0; i < count; ++i) {
    const ScreenRect rect{monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height};
    if (const std::int64_t o = overlap(rect, window_rect); o > best_overlap) {
      best = rect;
      best_overlap = o;
    }
  }
  XRRFreeMonitors(monitors);
  return best;
}

// The monitor WINDOW_RECT overlaps most among the toolkit's monitors, in
// device pixels; else the one the toolkit places the window on.
ScreenRect monitor_under(GdkDisplay* display, GdkWindow* gdk_window, const ScreenRect& window_rect) {
  ScreenRect best;
  std::int64_t best_overlap = 0;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    const ScreenRect rect = scaled(geometry, gdk_monitor_get_scale_factor(monitor));
    if (const std::int64_t o = overlap(rect, window_rect); o > best_overlap) {
      best = rect;
      best_overlap = o;
    }
  }
  if (best_overlap > 0) return best;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (monitor == nullptr) return {};
  GdkRectangle geometry;
  gdk_monitor_get_geometry(monitor, &geometry);
  return scaled(geometry, gdk_monitor_get_scale_factor(monitor));
}

struct TopLevel {
  ::Window root = 0;
  ::Window window = 0;  // the root's child holding ours: a frame, or ours
};

bool find_top_level(Display* xdisplay, ::Window own, TopLevel& top) {
  top.window = own;
  for (int depth = 0; depth < kMaxAncestors; ++depth) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(xdisplay, top.window, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    top.root = root;
    if (parent == root || parent == None) return true;
    top.window = parent;
  }
  return false;
}

ScreenRect outer_rect(const XWindowAttributes& a) {
  return {a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
}

// Whether a viewable window of another client lies above TOP over OUTPUT.
// The application's own windows (menus, tooltips, pop-ups) are the toolkit's.
bool other_window_above(GdkDisplay* display, Display* xdisplay, const TopLevel& top, const ScreenRect& output) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(xdisplay, top.root, &root, &parent, &children, &count) == 0) return true;
  std::vector<::Window> stacked(children, children + count);  // bottom to top
  if (children != nullptr) XFree(children);
  auto at = std::find(stacked.begin(), stacked.end(), top.window);
  if (at == stacked.end()) return true;
  for (auto it = at + 1; it != stacked.end(); ++it) {
    if (gdk_x11_window_lookup_for_display(display, *it) != nullptr) continue;
    XWindowAttributes a;
    if (XGetWindowAttributes(xdisplay, *it, &a) == 0) continue;  // gone meanwhile
    if (a.map_state != IsViewable || a.c_class == InputOnly) continue;
    if (overlap(outer_rect(a), output) > 0) return true;
  }
  return false;
}

Result<WindowPlacement> x11_placement(GdkDisplay* display, GdkWindow* gdk_window) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window own = gdk_x11_window_get_xid(gdk_window);
  gdk_x11_display_error_trap_push(display);
  TopLevel top;
  XWindowAttributes own_attributes;
  XWindowAttributes top_attributes;
  const bool read = find_top_level(xdisplay, own, top) && XGetWindowAttributes(xdisplay, own, &own_attributes) != 0 &&
                    XGetWindowAttributes(xdisplay, top.window, &top_attributes) != 0;
  WindowPlacement placement;
  if (read) {
    const bool shown = own_attributes.map_state == IsViewable && top_attributes.map_state == IsViewable;
    // A child of the root has its place in root coordinates.
    if (shown) placement.window = outer_rect(top_attributes);
    placement.output = x11_monitor_under(xdisplay, top.root, placement.window)
                           .value_or(monitor_under(display, gdk_window, placement.window));
    placement.on_top = shown && !other_window_above(display, xdisplay, top, placement.output);
  }
  // A window above that went away meanwhile is an error the walk has
  // already passed over; only the reads of our own windows decide.
  gdk_x11_display_error_trap_pop_ignored(display);
  if (!read) return error("the X server did not tell where the window is");
  return placement;
}

// The X11 placement as last read, read again only when something it depends
// on may have changed. With structure notices selected on the root window
// the X server tells of every window laid on the screen, moved, resized,
// restacked, shown or hidden (and GDK selects them on our own windows); with
// RandR's screen notices, of every change of the monitors. So a placement
// read once stays right until such a notice: one GDK has already taken from
// the connection (the filter marks the placement stale) or one still waiting
// in the connection's queue (looked for without a round trip). Reading it
// afresh costs about ten round trips to the X server, and a page asks for it
// at every lockdown_status.
class KeptPlacement {
 public:
  Result<WindowPlacement> get(GdkDisplay* display, GdkWindow* gdk_window) {
    if (display != display_) watch(display);
    if (!watching_) return x11_placement(display, gdk_window);
    if (!stale_ && gdk_window == window_ && notice_waiting()) stale_ = true;
    if (stale_ || gdk_window != window_) {
      // Marked fresh before the read: a notice that arrives meanwhile marks
      // it stale again.
      stale_ = false;
      window_ = gdk_window;
      value_ = x11_placement(display, gdk_window);
    }
    return value_;
  }

 private:
  void watch(GdkDisplay* display) {
    if (watching_) gdk_window_remove_filter(nullptr, filter, this);
    display_ = display;
    window_ = nullptr;
    watching_ = false;
    stale_ = true;
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    if (root == nullptr) return;
    int error_base = 0;
    if (!XRRQueryExtension(xdisplay, &randr_event_base_, &error_base)) return;
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_SUBSTRUCTURE_MASK));
    XRRSelectInput(xdisplay, GDK_WINDOW_XID(root),
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    gdk_window_add_filter(nullptr, filter, this);
    watching_ = true;
  }

  bool changes(const XEvent& event) const {
    switch (event.type) {
      case ConfigureNotify:
      case MapNotify:
      case UnmapNotify:
      case ReparentNotify:
      case CreateNotify:
      case DestroyNotify:
      case CirculateNotify:
      case GravityNotify: return true;
      default:
        return event.type == randr_event_base_ + RRScreenChangeNotify || event.type == randr_event_base_ + RRNotify;
    }
  }

  bool notice_waiting() const {
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display_);
    if (XEventsQueued(xdisplay, QueuedAfterReading) == 0) return false;
    Look look{this, false};
    XEvent event;
    // The predicate never takes an event: they stay queued for GDK.
    XCheckIfEvent(xdisplay, &event, is_notice, reinterpret_cast<XPointer>(&look));
    return look.found;
  }

  struct Look {
    const KeptPlacement* kept;
    bool found;
  };

  static int is_notice(Display*, XEvent* event, XPointer arg) {
    auto* look = reinterpret_cast<Look*>(arg);
    if (look->kept->changes(*event)) look->found = true;
    return False;
  }

  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    auto* self = static_cast<KeptPlacement*>(data);
    if (self->changes(*static_cast<const XEvent*>(xevent))) self->stale_ = true;
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_ = nullptr;
  GdkWindow* window_ = nullptr;
  bool watching_ = false;
  bool stale_ = true;
  int randr_event_base_ = 0;
  Result<WindowPlacement> value_ = error("not read yet");
};

KeptPlacement& kept_placement() {
  static auto* kept = new KeptPlacement();  // main thread only; kept for the life of the process
  return *kept;
}

WindowPlacement compositor_placement(GdkDisplay* display, GdkWindow* gdk_window) {
  WindowPlacement placement;
  placement.output = monitor_under(display, gdk_window, {});
  const GdkWindowState state = gdk_window_get_state(gdk_window);
  const bool shown = gdk_window_is_viewable(gdk_window) && (state & GDK_WINDOW_STATE_WITHDRAWN) == 0 &&
                     (state & GDK_WINDOW_STATE_ICONIFIED) == 0;
  const bool fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (shown) {
    const int scale = gdk_window_get_scale_factor(gdk_window);
    // The size the compositor configured, in its logical pixels as the
    // monitor's geometry is (the scale is the same on both sides).
    placement.window = {placement.output.x, placement.output.y, gdk_window_get_width(gdk_window) * scale,
                        gdk_window_get_height(gdk_window) * scale};
  }
  if (!fullscreen || !shown) placement.on_top = false;
  return placement;
}

}  // namespace

Result<WindowPlacement> read_window_placement(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr) return error("the window is not on screen");
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  if (GDK_IS_X11_WINDOW(gdk_window)) return kept_placement().get(display, gdk_window);
  return compositor_placement(display, gdk_window);
}

bool x11_screen_unmanaged(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return false;
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes root;
  // all_event_masks: what every client together listens to on the root.
  const bool read =
      XGetWindowAttributes(xdisplay, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(gdk_window))),
                           &root) != 0;
  gdk_x11_display_error_trap_pop_ignored(display);
  return read && (root.all_event_masks & SubstructureRedirectMask) == 0;
}

OwnPlace own_place(GtkWindow* window) {
  OwnPlace place;
  gtk_window_get_position(window, &place.x, &place.y);
  gtk_window_get_size(window, &place.width, &place.height);
  return place;
}

void cover_monitor_unmanaged(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window == nullptr) return;
  Result<WindowPlacement> placement = read_window_placement(window);
  if (!placement.ok() || placement->output.width <= 0 || placement->output.height <= 0) return;
  // The toolkit's own pixels are the device's divided by its scale.
  const int scale = std::max(gdk_window_get_scale_factor(gdk_window), 1);
  const ScreenRect& output = placement->output;
  const GdkRectangle geometry{output.x / scale, output.y / scale, output.width / scale, output.height / scale};
  // The toolkit's own request, so that it keeps that size; and the window
  // itself, since the toolkit sends nothing when its request is unchanged
  // and another client has moved or sized the window since.
  gtk_window_move(window, geometry.x, geometry.y);
  gtk_window_resize(window, geometry.width, geometry.height);
  gdk_window_move_resize(gdk_window, geometry.x, geometry.y, geometry.width, geometry.height);
  gdk_window_raise(gdk_window);
}

void restore_place_unmanaged(GtkWindow* window, const OwnPlace& place) {
  const int width = std::max(place.width, 1);
  const int height = std::max(place.height, 1);
  gtk_window_move(window, place.x, place.y);
  gtk_window_resize(window, width, height);
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)); gdk_window != nullptr)
    gdk_window_move_resize(gdk_window, place.x, place.y, width, height);
}

void raise_unmanaged(GtkWindow* window) {
  if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)); gdk_window != nullptr)
    gdk_window_raise(gdk_window);
}

}  // namespace kestrova::gtk
