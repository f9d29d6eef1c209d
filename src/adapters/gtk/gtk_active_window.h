#pragma once
// Which toplevel the window manager calls active (_NET_ACTIVE_WINDOW on the
// root window), and a watch on its changes. While our window holds the
// keyboard grab the toolkit sees no focus-out, so this is how a switch to
// another client is noticed. And the X server's time, with which a window is
// presented so that the window manager grants it focus. Kept apart from the
// rest because the X11 headers define macros (Status, Bool) that clash with
// the program's names. Main thread only.

#include <functional>
#include <optional>

#include <gtk/gtk.h>

namespace kestrova::gtk {

// Whether WINDOW is the active toplevel; nullopt when the window manager does
// not publish the active window (or the window is not realized on X11).
std::optional<bool> is_active_toplevel(GtkWindow* window);

// A current X server timestamp for WINDOW's display, or GDK_CURRENT_TIME when
// the window is not on X11 or not realised. Presenting a window with it lets
// the window manager grant focus although no user input reached us.
guint32 x11_server_time(GtkWindow* window);

class ActiveWindowWatch {
 public:
  // Calls CHANGED on the main thread whenever the active window changes.
  explicit ActiveWindowWatch(std::function<void()> changed);
  ~ActiveWindowWatch();
  ActiveWindowWatch(const ActiveWindowWatch&) = delete;
  ActiveWindowWatch& operator=(const ActiveWindowWatch&) = delete;

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer data);

  std::function<void()> changed_;
  GdkWindow* root_ = nullptr;
  unsigned long atom_ = 0;
};

}  // namespace kestrova::gtk
