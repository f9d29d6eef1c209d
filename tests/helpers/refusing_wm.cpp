// A window manager that manages windows but carries out no full-screen or
// keep-above request: it maps windows where they ask, grants their moves
// and sizes, gives focus on request, and ignores _NET_WM_STATE changes, while
// saying (in _NET_SUPPORTED) that it supports them, as some window managers
// do. It stands for a window manager a test taker picks so that the test
// window stays beside their notes.
//
//   refusing_wm
//
// Prints "ready" once it holds the screen (exits 1 when another window
// manager does), then runs until it is ended.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

bool another_manager = false;

int on_error(Display*, XErrorEvent* event) {
  if (event->error_code == BadAccess) another_manager = true;
  return 0;  // windows that went away meanwhile
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void set_wm_state(Display* d, Window w, long state) {
  long data[2] = {state, None};
  Atom wm_state = atom(d, "WM_STATE");
  XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(data), 2);
}

void activate(Display* d, Window root, Window w) {
  XRaiseWindow(d, w);
  XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
  XChangeProperty(d, root, atom(d, "_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&w), 1);
}

}  // namespace

int main() {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 1;
  XSetErrorHandler(on_error);
  const Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(d, False);
  if (another_manager) {
    std::fprintf(stderr, "refusing_wm: another window manager runs\n");
    return 1;
  }

  // What window managers publish: a check window naming itself, and the hints
  // it claims to support.
  const Window check = XCreateSimpleWindow(d, root, -1, -1, 1, 1, 0, 0, 0);
  Atom supporting = atom(d, "_NET_SUPPORTING_WM_CHECK");
  for (Window w : {root, check})
    XChangeProperty(d, w, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check),
                    1);
  const char* name = "refusing-wm";
  XChangeProperty(d, check, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
  Atom supported[] = {atom(d, "_NET_WM_STATE"), atom(d, "_NET_WM_STATE_FULLSCREEN"), atom(d, "_NET_WM_STATE_ABOVE"),
                      atom(d, "_NET_ACTIVE_WINDOW"), supporting};
  XChangeProperty(d, root, atom(d, "_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(supported), sizeof supported / sizeof supported[0]);

  // The windows already on screen are managed as they are.
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &root_return, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (children[i] != check && XGetWindowAttributes(d, children[i], &a) != 0 && !a.override_redirect &&
          a.map_state == IsViewable)
        set_wm_state(d, children[i], NormalState);
    }
    if (children != nullptr) XFree(children);
  }
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);

  const Atom active = atom(d, "_NET_ACTIVE_WINDOW");
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case MapRequest:
        set_wm_state(d, event.xmaprequest.window, NormalState);
        XMapWindow(d, event.xmaprequest.window);
        activate(d, root, event.xmaprequest.window);
        break;
      case ConfigureRequest: {
        const XConfigureRequestEvent& r = event.xconfigurerequest;
        XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
        XConfigureWindow(d, r.window, static_cast<unsigned int>(r.value_mask), &changes);
        break;
      }
      case ClientMessage:
        // _NET_WM_STATE (full screen, above) is refused by being ignored.
        if (event.xclient.message_type == active) activate(d, root, event.xclient.window);
        break;
      default: break;
    }
    XFlush(d);
  }
}
