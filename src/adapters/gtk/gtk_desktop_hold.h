#pragma once
// The desktop side of a test on GTK. Holding the keyboard: the window grabs
// it, so that window-manager shortcuts (Alt+Tab, Alt+F4, Super) never reach
// the window manager (on Wayland GTK turns the grab into a request to inhibit
// the compositor's shortcuts). Another grab of this process (a popup menu of
// the page) may take the keyboard for a while; the grab is taken back as soon
// as nobody in this process holds one. Holding the session: logout and user
// switching are inhibited. Hiding the menu and keeping the application shown
// need nothing more: the window covers the screen above panels, the
// application has no menu bar of the desktop's, and a minimise is undone
// while minimising is off. Main thread only.

#include <gtk/gtk.h>

#include "base/result.h"
#include "ports/webview/lockdown_controls.h"

namespace kestrova::gtk {

class DesktopGrab {
 public:
  DesktopGrab() = default;
  ~DesktopGrab();
  DesktopGrab(const DesktopGrab&) = delete;
  DesktopGrab& operator=(const DesktopGrab&) = delete;

  // Holds for WINDOW what HOLD names (the keyboard grab, the inhibition of
  // logout and user switching) after releasing what was held before.
  Status engage(GtkApplication* app, GtkWindow* window, const webview::DesktopHold& hold);
  // Releases everything; harmless when nothing is held.
  void release();
  bool engaged() const { return window_ != nullptr; }
  // Takes the keyboard again if the grab was lost (window unmapped, another
  // grab ended). Called when the window is given focus, and periodically.
  void regrab();

 private:
  static gboolean on_tick(gpointer data);

  GtkApplication* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  guint inhibit_cookie_ = 0;
  guint timer_ = 0;
};

}  // namespace kestrova::gtk
