#include "adapters/linux/overlay_window_stack.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "adapters/linux/x11_connection.h"
#include "adapters/linux/x11_error_guard.h"

namespace kestrova::linux_platform {
namespace {

enum AtomIndex {
  kWmState,
  kNetWmPid,
  kNetWmWindowType,
  kNetWmWindowTypeDesktop,
  kNetWmState,
  kNetWmStateBelow,
  kNetWmWindowOpacity,
  kAtomCount,
};

// How deep a frame may nest its client (openbox: frame, then client).
constexpr int kMaxFrameDepth = 3;
constexpr double kOpaque = 0xffffffffu;

struct ChildList {
  Window* windows = nullptr;
  unsigned int count = 0;
  ~ChildList() {
    if (windows != nullptr) XFree(windows);
  }
};

bool query_children(Display* display, Window window, ChildList& children) {
  Window root = 0;
  Window parent = 0;
  return XQueryTree(display, window, &root, &parent, &children.windows, &children.count) != 0;
}

}  // namespace

struct OverlayWindowStack::Session {
  X11Connection connection;
  std::array<Atom, kAtomCount> atoms{};
  bool xres = false;

  Display* display() const { return connection.get(); }

  bool has_atom(Window window, AtomIndex property, AtomIndex wanted) const {
    auto list = read_cardinal_list(display(), window, atoms[property], XA_ATOM);
    return list && std::find(list->begin(), list->end(), atoms[wanted]) != list->end();
  }

  bool is_client(Window window) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display(), window, atoms[kWmState], 0, 0, False, AnyPropertyType, &type,
                                          &format, &count, &remaining, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
  }

  // The managed client a top-level window stands for: itself when it is a
  // client (or unmanaged, as override-redirect windows are), else the first
  // client found inside the frame.
  std::optional<Window> client_inside(Window window, int depth) const {
    if (is_client(window)) return window;
    if (depth >= kMaxFrameDepth) return std::nullopt;
    ChildList children;
    if (!query_children(display(), window, children)) return std::nullopt;
    for (unsigned int i = children.count; i-- > 0;) {
      if (auto client = client_inside(children.windows[i], depth + 1)) return client;
    }
    return std::nullopt;
  }

  std::optional<int32_t> owner_pid(Window client) const {
    // The server's record of the connection cannot be forged by the client;
    // the property can, so it only serves when the server does not know.
    if (xres) {
      XResClientIdSpec wanted{client, XRES_CLIENT_ID_PID_MASK};
      long count = 0;
      XResClientIdValue* values = nullptr;
      if (XResQueryClientIds(display(), 1, &wanted, &count, &values) == Success) {
        pid_t pid = -1;
        for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&values[i]);
        XResClientIdsDestroy(count, values);
        if (pid > 0) return static_cast<int32_t>(pid);
      }
    }
    auto property = read_cardinal_list(display(), client, atoms[kNetWmPid], XA_CARDINAL);
    if (property && !property->empty() && (*property)[0] > 0 && (*property)[0] <= 0x7fffffff) {
      return static_cast<int32_t>((*property)[0]);
    }
    return std::nullopt;
  }

  std::optional<double> opacity(Window window) const {
    auto property = read_cardinal_list(display(), window, atoms[kNetWmWindowOpacity], XA_CARDINAL);
    if (!property || property->empty()) return std::nullopt;
    return static_cast<double>((*property)[0] & 0xffffffffu) / kOpaque;
  }
};

OverlayWindowStack::OverlayWindowStack() = default;
OverlayWindowStack::~OverlayWindowStack() = default;

void OverlayWindowStack::set_main_window(unsigned long window_id) { main_window_.store(window_id); }

bool OverlayWindowStack::visit_front_to_back(const std::function<bool(const apps::StackWindow&)>& visit) const {
  std::lock_guard lock(mutex_);
  if (!session_) {
    X11Connection connection = open_x11_connection();
    if (!connection) return false;
    auto session = std::make_unique<Session>();
    session->connection = std::move(connection);
    static const char* const names[kAtomCount] = {
        "WM_STATE",      "_NET_WM_PID",        "_NET_WM_WINDOW_TYPE",     "_NET_WM_WINDOW_TYPE_DESKTOP",
        "_NET_WM_STATE", "_NET_WM_STATE_BELOW", "_NET_WM_WINDOW_OPACITY",
    };
    XInternAtoms(session->display(), const_cast<char**>(names), kAtomCount, False, session->atoms.data());
    int event_base = 0;
    int error_base = 0;
    session->xres = XResQueryExtension(session->display(), &event_base, &error_base) != 0;
    session_ = std::move(session);
  }
  const Session& s = *session_;
  Display* display = s.display();
  X11ErrorTrap trap(display);  // windows may vanish at any point of the walk
  const unsigned long main_window = main_window_.load();

  ChildList stacked;  // bottom to top
  if (!query_children(display, DefaultRootWindow(display), stacked)) return false;
  for (unsigned int i = stacked.count; i-- > 0;) {
    const Window top = stacked.windows[i];
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, top, &attributes)) continue;
    if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
    // Override-redirect windows (menus, tooltips, pop-ups, anything that
    // wants to float) are never framed or managed: no client to look for, no
    // window type or state a window manager would act on.
    const bool managed = attributes.override_redirect == False;
    const Window client = managed ? s.client_inside(top, 0).value_or(top) : top;
    if (managed && s.has_atom(client, kNetWmWindowType, kNetWmWindowTypeDesktop)) continue;

    apps::StackWindow window;
    window.main_window = main_window != 0 && (client == main_window || top == main_window);
    window.owner_pid = s.owner_pid(client);
    // A top-level window's position is already in root coordinates; the
    // frame's size is what covers the screen.
    const int border = attributes.border_width;
    window.bounds = apps::WindowBounds{static_cast<double>(attributes.x), static_cast<double>(attributes.y),
                                       static_cast<double>(attributes.width + 2 * border),
                                       static_cast<double>(attributes.height + 2 * border)};
    window.alpha = s.opacity(client);
    window.layer = managed && s.has_atom(client, kNetWmState, kNetWmStateBelow) ? -1 : 0;
    if (!visit(window)) break;
  }
  return true;
}

}  // namespace kestrova::linux_platform
