// An X11 client that does what a program hiding from the watch would do, one
// trick per mode. Prints one line starting with "ready" once the trick is in
// place, then stays until it is ended (or, for grab-server, until its time is
// up). Exit status 2 on bad arguments, 1 when the display cannot be opened.
//
//   x11_attack_window reparent-into WINDOW [X Y W H]
//       a window of its own put inside WINDOW (an id, decimal or 0x hex: the
//       main window or its frame) at X Y, W by H (default 20 20 300 200);
//       prints "ready 0xID" with the new window's id
//   x11_attack_window opacity-zero X Y W H
//       an override-redirect window with _NET_WM_WINDOW_OPACITY 0
//   x11_attack_window fork-then-exit-parent [--override-redirect] X Y W H
//       a window (managed, class "attack-window"; or override-redirect) made,
//       then the process forks and the first process exits: the display
//       still names the first process; prints "ready PID" with the pid of
//       the process left holding the connection
//   x11_attack_window grab-server SECONDS
//       grabs the server, prints "ready", keeps the grab SECONDS (may be a
//       fraction), releases it and exits
//   x11_attack_window huge-properties [COUNT [MEBIBYTES]]
//       COUNT managed windows (default 40), each with WM_CLASS,
//       _GTK_APPLICATION_ID, _NET_WM_STATE and _NET_WM_WINDOW_TYPE of
//       MEBIBYTES each (default 4)
//   x11_attack_window clear-client-list
//       sets the root window's _NET_CLIENT_LIST to the one window 0, prints
//       "ready" and exits
//   x11_attack_window compositor
//       owns the selection _NET_WM_CM_S<screen>, as a compositing manager
//       does (nothing is composited)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: x11_attack_window reparent-into WINDOW [X Y W H]\n"
               "       x11_attack_window opacity-zero X Y W H\n"
               "       x11_attack_window fork-then-exit-parent [--override-redirect] X Y W H\n"
               "       x11_attack_window grab-server SECONDS\n"
               "       x11_attack_window huge-properties [COUNT [MEBIBYTES]]\n"
               "       x11_attack_window clear-client-list\n"
               "       x11_attack_window compositor\n");
  return 2;
}

bool parse_long(const char* text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 0);
  return end != text && *end == '\0';
}

struct Box {
  long x = 20, y = 20, width = 300, height = 200;
};

// X Y W H from ARGS[FIRST...]; false unless all four are there and sizes are positive.
bool parse_box(const std::vector<std::string>& args, std::size_t first, Box& box) {
  if (args.size() != first + 4) return false;
  long* fields[] = {&box.x, &box.y, &box.width, &box.height};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!parse_long(args[first + i].c_str(), *fields[i])) return false;
  }
  return box.width > 0 && box.height > 0;
}

Window make_window(Display* display, Window parent, const Box& box, bool override_redirect) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = override_redirect ? True : False;
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  attributes.event_mask = StructureNotifyMask;
  const Window window =
      XCreateWindow(display, parent, static_cast<int>(box.x), static_cast<int>(box.y), static_cast<unsigned>(box.width),
                    static_cast<unsigned>(box.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  if (!override_redirect && parent == DefaultRootWindow(display)) {
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = static_cast<int>(box.x);
    hints.y = static_cast<int>(box.y);
    XSetWMNormalHints(display, window, &hints);
    char name[] = "attack-window";
    XClassHint class_hint{name, name};
    XSetClassHint(display, window, &class_hint);
  }
  return window;
}

void map_and_wait(Display* display, Window window) {
  XMapRaised(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && event.xmap.window == window) break;
  }
  XSync(display, False);
}

void ready(const std::string& detail = {}) {
  std::printf("ready%s%s\n", detail.empty() ? "" : " ", detail.c_str());
  std::fflush(stdout);
}

[[noreturn]] void stay(Display* display) {
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);  // ends with the connection or a signal
  }
}

int reparent_into(Display* display, const std::vector<std::string>& args) {
  long target = 0;
  Box box;
  if (args.size() < 2 || !parse_long(args[1].c_str(), target) || target <= 0) return usage();
  if (args.size() > 2 && !parse_box(args, 2, box)) return usage();
  // Made on the root window as override-redirect so no window manager takes
  // it, then moved inside the target.
  const Window window = make_window(display, DefaultRootWindow(display), box, true);
  XReparentWindow(display, window, static_cast<Window>(target), static_cast<int>(box.x), static_cast<int>(box.y));
  XSync(display, False);
  map_and_wait(display, window);
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  ready(id);
  stay(display);
}

int opacity_zero(Display* display, const std::vector<std::string>& args) {
  Box box;
  if (!parse_box(args, 1, box)) return usage();
  const Window window = make_window(display, DefaultRootWindow(display), box, true);
  unsigned long opacity = 0;
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&opacity), 1);
  map_and_wait(display, window);
  ready();
  stay(display);
}

int fork_then_exit_parent(Display* display, const std::vector<std::string>& args) {
  const bool override_redirect = args.size() > 1 && args[1] == "--override-redirect";
  Box box;
  if (!parse_box(args, override_redirect ? 2 : 1, box)) return usage();
  const Window window = make_window(display, DefaultRootWindow(display), box, override_redirect);
  map_and_wait(display, window);
  const pid_t child = ::fork();
  if (child < 0) return 1;
  // The first process leaves without closing the connection it shares.
  if (child > 0) ::_exit(0);
  ready(std::to_string(::getpid()));
  stay(display);
}

int grab_server(Display* display, const std::vector<std::string>& args) {
  if (args.size() != 2) return usage();
  char* end = nullptr;
  const double seconds = std::strtod(args[1].c_str(), &end);
  if (end == args[1].c_str() || *end != '\0' || seconds < 0) return usage();
  XGrabServer(display);
  XSync(display, False);
  ready();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  XUngrabServer(display);
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}

int huge_properties(Display* display, const std::vector<std::string>& args) {
  long count = 40;
  long mebibytes = 4;
  if (args.size() > 1 && (!parse_long(args[1].c_str(), count) || count <= 0)) return usage();
  if (args.size() > 2 && (!parse_long(args[2].c_str(), mebibytes) || mebibytes <= 0)) return usage();
  if (args.size() > 3) return usage();
  const std::size_t bytes = static_cast<std::size_t>(mebibytes) << 20;
  const std::vector<unsigned char> text(bytes, 'a');
  // 32-bit items are passed to Xlib as longs.
  const Atom normal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  const std::vector<long> atoms(bytes / 4, static_cast<long>(normal));
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  for (long i = 0; i < count; ++i) {
    Box box{40 + i * 10 % 800, 40 + i * 7 % 600, 200, 150};
    const Window window = make_window(display, DefaultRootWindow(display), box, false);
    XChangeProperty(display, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace, text.data(),
                    static_cast<int>(text.size()));
    XChangeProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False), utf8, 8, PropModeReplace,
                    text.data(), static_cast<int>(text.size()));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    XMapWindow(display, window);
    XSync(display, False);
  }
  ready();
  stay(display);
}

int clear_client_list(Display* display) {
  unsigned long none = 0;
  XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&none), 1);
  XSync(display, False);
  ready();
  XCloseDisplay(display);
  return 0;
}

int compositor(Display* display) {
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  const Window owner = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, XInternAtom(display, name.c_str(), False), owner, CurrentTime);
  XSync(display, False);
  ready();
  stay(display);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& mode = args[0];
  const bool known = mode == "reparent-into" || mode == "opacity-zero" || mode == "fork-then-exit-parent" ||
                     mode == "grab-server" || mode == "huge-properties" || mode == "clear-client-list" ||
                     mode == "compositor";
  if (!known) return usage();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_attack_window: cannot open the display\n");
    return 1;
  }
  if (mode == "reparent-into") return reparent_into(display, args);
  if (mode == "opacity-zero") return opacity_zero(display, args);
  if (mode == "fork-then-exit-parent") return fork_then_exit_parent(display, args);
  if (mode == "grab-server") return grab_server(display, args);
  if (mode == "huge-properties") return huge_properties(display, args);
  if (mode == "clear-client-list") return clear_client_list(display);
  return compositor(display);
}
