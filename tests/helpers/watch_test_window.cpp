// A small X11 client for the watch tests and benchmark: opens one window at
// the given place, prints "ready" once it is on screen, and stays until it is
// ended.
//
//   watch_test_window [--override-redirect] [--opacity F] [--fake-pid N] X Y WIDTH HEIGHT

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  bool override_redirect = false;
  double opacity = -1;
  long fake_pid = 0;
  long geometry[4] = {0, 0, 0, 0};
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--override-redirect")
      override_redirect = true;
    else if (arg == "--opacity" && i + 1 < argc)
      opacity = std::atof(argv[++i]);
    else if (arg == "--fake-pid" && i + 1 < argc)
      fake_pid = std::atol(argv[++i]);
    else if (positional < 4)
      geometry[positional++] = std::atol(arg.c_str());
  }
  if (positional != 4 || geometry[2] <= 0 || geometry[3] <= 0) {
    std::fprintf(stderr, "usage: watch_test_window [--override-redirect] [--opacity F] [--fake-pid N] X Y W H\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = override_redirect ? True : False;
  attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), static_cast<int>(geometry[0]), static_cast<int>(geometry[1]),
                    static_cast<unsigned>(geometry[2]), static_cast<unsigned>(geometry[3]), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  if (!override_redirect) {
    // Keep the asked-for place under the window manager.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = static_cast<int>(geometry[0]);
    hints.y = static_cast<int>(geometry[1]);
    XSetWMNormalHints(display, window, &hints);
  }
  if (fake_pid > 0) {
    unsigned long pid = static_cast<unsigned long>(fake_pid);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  if (opacity >= 0) {
    unsigned long value = static_cast<unsigned long>(opacity * 0xffffffffu);
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
  }
  XMapRaised(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);  // ends with the connection or a signal
  }
}
