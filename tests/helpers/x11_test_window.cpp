// A small X11 client for the tests: opens one window with the properties
// given on the command line, prints "ready" once the window manager lists
// it, and exits when the window manager asks the window to close (unless told
// to refuse). With --churn it instead creates and destroys windows without
// pause, so scans meet windows that vanish under them.
//
//   x11_test_window [--class NAME] [--no-pid] [--fake-pid N] [--skip-taskbar]
//                   [--type dialog] [--refuse-close] [--churn]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Filled once by parse and then only read, by make_window and main. The defaults describe an
// ordinary window that names its real process and closes when asked.
struct Options {
  std::string wm_class = "kestrova-test-window";
  bool set_pid = true;
  // Zero means no fake pid, so make_window falls back to getpid(). The value is read only while
  // set_pid is true, so --no-pid wins over --fake-pid.
  long fake_pid = 0;
  bool skip_taskbar = false;
  std::string type;
  bool refuse_close = false;
  bool churn = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument and moves i past it, so the loop does not read it as an option.
    // A last option without a value yields an empty string: --fake-pid then becomes 0, the same as
    // not given.
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--class")
      o.wm_class = next();
    else if (arg == "--no-pid")
      o.set_pid = false;
    else if (arg == "--fake-pid")
      o.fake_pid = std::atol(next().c_str());
    else if (arg == "--skip-taskbar")
      o.skip_taskbar = true;
    else if (arg == "--type")
      o.type = next();
    else if (arg == "--refuse-close")
      o.refuse_close = true;
    else if (arg == "--churn")
      o.churn = true;
  }
  return o;
}

Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

Window make_window(Display* d, const Options& o) {
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 150, 0, 0, 0xffffff);
  // XClassHint wants writable char pointers, hence the copy. Instance and class carry the same
  // text.
  std::string instance = o.wm_class;
  XClassHint hint{instance.data(), const_cast<char*>(o.wm_class.c_str())};
  XSetClassHint(d, w, &hint);
  char host[256] = {};
  // One byte is held back so the zeroed buffer stays terminated for strlen even when the host name
  // is cut short.
  gethostname(host, sizeof host - 1);
  XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
  XSetWMClientMachine(d, w, &machine);
  if (o.set_pid) {
    // Xlib takes items of format 32 as longs, even where a long has 64 bits, so an int here would
    // be read past its end.
    long pid = o.fake_pid != 0 ? o.fake_pid : static_cast<long>(getpid());
    XChangeProperty(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  if (o.skip_taskbar) {
    Atom state = atom(d, "_NET_WM_STATE_SKIP_TASKBAR");
    XChangeProperty(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&state), 1);
  }
  if (!o.type.empty()) {
    // The type is upper-cased onto the prefix: "dialog" becomes _NET_WM_WINDOW_TYPE_DIALOG.
    std::string name = "_NET_WM_WINDOW_TYPE_";
    for (char c : o.type) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Atom type = atom(d, name.c_str());
    XChangeProperty(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
  }
  // Announced even with --refuse-close: the window manager then sends a message that main can
  // ignore, instead of cutting the connection.
  Atom delete_window = atom(d, "WM_DELETE_WINDOW");
  XSetWMProtocols(d, w, &delete_window, 1);
  // Mapped last, so the window manager finds the properties already set when it first handles the
  // window.
  XMapWindow(d, w);
  return w;
}

bool listed_by_window_manager(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  // A missing property still returns Success but leaves data null, so both are checked. The length
  // counts 32-bit items, enough for 65536 windows.
  if (XGetWindowProperty(d, DefaultRootWindow(d), atom(d, "_NET_CLIENT_LIST"), 0, 1 << 16, False, XA_WINDOW, &type,
                         &format, &count, &remaining, &data) != Success ||
      data == nullptr) {
    return false;
  }
  bool found = false;
  auto* windows = reinterpret_cast<unsigned long*>(data);
  for (unsigned long i = 0; i < count; ++i) found = found || windows[i] == w;
  XFree(data);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return 2;
  if (options.churn) {
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
      Window w = make_window(d, options);
      // Pushes the map request out before the sleep; left in Xlib's buffer, it would reach the
      // server only along with the destroy.
      XFlush(d);
      usleep(300);
      XDestroyWindow(d, w);
      XFlush(d);
    }
  }
  Window w = make_window(d, options);
  XSync(d, False);
  // Polls up to 400 times, 5 ms apart, so about two seconds at most; "ready" follows even if the
  // window was never listed.
  for (int i = 0; i < 400 && !listed_by_window_manager(d, w); ++i) usleep(5000);
  std::printf("ready\n");
  std::fflush(stdout);
  const Atom protocols = atom(d, "WM_PROTOCOLS");
  const Atom delete_window = atom(d, "WM_DELETE_WINDOW");
  for (;;) {
    XEvent event;
    XNextEvent(d, &event);
    // A close request is a ClientMessage of type WM_PROTOCOLS with the protocol's atom in the
    // first data item. It arrives without any event mask being selected.
    if (event.type == ClientMessage && event.xclient.message_type == protocols &&
        static_cast<Atom>(event.xclient.data.l[0]) == delete_window && !options.refuse_close) {
      XCloseDisplay(d);
      return 0;
    }
  }
}
