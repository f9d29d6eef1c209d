// One ordinary top-level window that stays until killed: a class name and
// nothing else (no _NET_WM_PID, no window-manager protocols).
//
//   x11_plain_window [CLASS]

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 2;
  std::string name = argc > 1 ? argv[1] : "plain-window";
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 160, 120, 0, 0, 0xffffff);
  XClassHint hint{name.data(), name.data()};
  XSetClassHint(display, window, &hint);
  XMapWindow(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
