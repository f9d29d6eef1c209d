#pragma once
// The desktop side of a test on X11: the window takes the keyboard so that
// window-manager shortcuts (Alt+Tab, Alt+F4, Super) never reach the window
// manager, and logout and user switching are inhibited. Another grab of this
// process (a popup menu of the page) may take the keyboard for a while; the
// grab is taken back as soon as nobody in this process holds one. Main thread
// only.

#include <gtk/gtk.h>

#include "base/result.h"

namespace kestrova::gtk {

class KeyboardLock {
 public:
  KeyboardLock() = default;
  ~KeyboardLock();
  KeyboardLock(const KeyboardLock&) = delete;
  KeyboardLock& operator=(const KeyboardLock&) = delete;

  // Grabs the keyboard for WINDOW and inhibits logout and user switching.
  Status engage(GtkApplication* app, GtkWindow* window);
  // Releases both; harmless when not engaged.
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
