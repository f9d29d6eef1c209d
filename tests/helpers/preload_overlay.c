// A library a user can preload into any program (LD_PRELOAD) to run code of
// their own inside it: on load it lays an override-redirect window over the
// screen, prints "ready" and keeps the program from ever reaching its own
// code. The window then belongs to whichever program it was loaded into, a
// system program included.
//
//   LD_PRELOAD=libpreload_overlay.so /lib/systemd/systemd --user

#include <X11/Xlib.h>
#include <stdio.h>
#include <unistd.h>

__attribute__((constructor)) static void lay_overlay(void) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return;
  XSetWindowAttributes attributes = {0};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask;
  Window window = XCreateWindow(display, DefaultRootWindow(display), 120, 120, 600, 400, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                &attributes);
  XMapRaised(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display, False);
  printf("ready\n");
  fflush(stdout);
  for (;;) pause();
}
