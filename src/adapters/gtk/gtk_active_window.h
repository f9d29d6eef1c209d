#pragma once
// Which toplevel the window manager calls active (_NET_ACTIVE_WINDOW on the
// root window), and a watch on its changes. While our window holds the
// keyboard grab the toolkit sees no focus-out, so this is how a switch to
// another client is noticed. Main thread only.

#include <functional>
#include <optional>

#include <gtk/gtk.h>

namespace kestrova::gtk {

// Whether WINDOW is the active toplevel; nullopt when the window manager does
// not publish the active window (or the window is not realized on X11).
std::optional<bool> is_active_toplevel(GtkWindow* window);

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
