#include "adapters/linux/x11_workspace.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <unordered_map>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/x11_connection.h"
#include "adapters/linux/x11_error_guard.h"

namespace kestrova::linux_platform {
namespace {

enum AtomIndex {
  kNetClientList,
  kNetWmWindowType,
  kNetWmWindowTypeNormal,
  kNetWmState,
  kNetWmStateSkipTaskbar,
  kNetWmPid,
  kNetCloseWindow,
  kGtkApplicationId,
  kUtf8String,
  kAtomCount,
};

struct Atoms {
  std::array<Atom, kAtomCount> atom{};
  Atom operator[](AtomIndex index) const { return atom[index]; }
};

// All atoms in one round trip.
Atoms intern_atoms(Display* display) {
  static const char* const names[kAtomCount] = {
      "_NET_CLIENT_LIST",     "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
      "_NET_WM_STATE",        "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_PID",
      "_NET_CLOSE_WINDOW",    "_GTK_APPLICATION_ID", "UTF8_STRING",
  };
  Atoms atoms;
  XInternAtoms(display, const_cast<char**>(names), kAtomCount, False, atoms.atom.data());
  return atoms;
}

std::vector<Window> client_list(Display* display, const Atoms& atoms) {
  auto list = read_cardinal_list(display, DefaultRootWindow(display), atoms[kNetClientList], XA_WINDOW);
  if (!list) return {};
  return std::vector<Window>(list->begin(), list->end());
}

std::string local_host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The X server knows which local process opened each connection (right even
// for sandboxed programs in a pid namespace of their own). All clients and
// all their pids come in two round trips, whatever the number of windows.
class ServerClientPids {
 public:
  explicit ServerClientPids(Display* display) {
    int event_base = 0;
    int error_base = 0;
    if (XResQueryExtension(display, &event_base, &error_base) == 0) return;
    int count = 0;
    XResClient* clients = nullptr;
    // This call answers non-zero on success (Xlib convention); the ids call
    // below answers Success (0).
    if (XResQueryClients(display, &count, &clients) == 0 || clients == nullptr) return;
    std::vector<XResClientIdSpec> specs;
    for (int i = 0; i < count; ++i) {
      clients_.push_back(Client{clients[i].resource_base, clients[i].resource_mask});
      specs.push_back(XResClientIdSpec{clients[i].resource_base, XRES_CLIENT_ID_PID_MASK});
    }
    XFree(clients);
    if (specs.empty()) return;
    long value_count = 0;
    XResClientIdValue* values = nullptr;
    if (XResQueryClientIds(display, static_cast<long>(specs.size()), specs.data(), &value_count, &values) != Success) {
      return;
    }
    for (long i = 0; i < value_count; ++i) {
      const pid_t pid = XResGetClientPid(&values[i]);
      if (pid > 0) pid_of_base_.emplace(values[i].spec.client, static_cast<int32_t>(pid));
    }
    XResClientIdsDestroy(value_count, values);
  }

  // 0 when the window's client is remote or unknown.
  int32_t pid_of(Window window) const {
    for (const Client& client : clients_) {
      if ((window & ~client.mask) == client.base) {
        auto it = pid_of_base_.find(client.base);
        return it == pid_of_base_.end() ? 0 : it->second;
      }
    }
    return 0;
  }

 private:
  struct Client {
    XID base;
    XID mask;
  };
  std::vector<Client> clients_;
  std::unordered_map<XID, int32_t> pid_of_base_;
};

class PidReader {
 public:
  PidReader(Display* display, const Atoms& atoms)
      : display_(display), atoms_(atoms), server_(display), host_(local_host_name()) {}

  // The owning process of WINDOW: from the server when it knows, else the
  // window's _NET_WM_PID when the window says it runs on this machine (a pid
  // from another machine would name some unrelated local process).
  int32_t pid_of(Window window) const {
    if (int32_t pid = server_.pid_of(window); pid > 0) return pid;
    auto machine = read_text_property(display_, window, XA_WM_CLIENT_MACHINE, XA_STRING);
    if (!machine || *machine != host_) return 0;
    auto pid = read_cardinal_list(display_, window, atoms_[kNetWmPid], XA_CARDINAL);
    if (!pid || pid->empty() || (*pid)[0] == 0 || (*pid)[0] > static_cast<unsigned long>(INT32_MAX)) return 0;
    return static_cast<int32_t>((*pid)[0]);
  }

 private:
  Display* display_;
  const Atoms& atoms_;
  ServerClientPids server_;
  std::string host_;
};

// Normal type: no _NET_WM_WINDOW_TYPE, or NORMAL as its preferred type.
bool is_normal_type(Display* display, Window window, const Atoms& atoms) {
  auto types = read_cardinal_list(display, window, atoms[kNetWmWindowType], XA_ATOM);
  return !types || types->empty() || (*types)[0] == atoms[kNetWmWindowTypeNormal];
}

bool skips_taskbar(Display* display, Window window, const Atoms& atoms) {
  auto states = read_cardinal_list(display, window, atoms[kNetWmState], XA_ATOM);
  return states && std::find(states->begin(), states->end(), atoms[kNetWmStateSkipTaskbar]) != states->end();
}

WindowIdentity identity_of(Display* display, Window window, const Atoms& atoms) {
  WindowIdentity identity;
  identity.gtk_application_id = read_text_property(display, window, atoms[kGtkApplicationId], atoms[kUtf8String]);
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display, window, &hint) != 0) {
    if (hint.res_name != nullptr && *hint.res_name != '\0') identity.wm_instance = hint.res_name;
    if (hint.res_class != nullptr && *hint.res_class != '\0') identity.wm_class = hint.res_class;
  }
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return identity;
}

void describe(apps::WorkspaceApp& app, const WindowIdentity& identity) {
  if (auto entry = find_desktop_entry(identity)) {
    app.name = entry->name;
    app.bundle_id = entry->id;
    return;
  }
  app.name = identity.wm_class;
  app.bundle_id = identity.gtk_application_id;
}

}  // namespace

std::vector<apps::WorkspaceApp> X11Workspace::regular_apps() const {
  X11Connection connection = open_x11_connection();
  if (!connection) return {};
  Display* display = connection.get();
  X11ErrorTrap trap(display);
  const Atoms atoms = intern_atoms(display);
  const PidReader pids(display, atoms);

  std::vector<apps::WorkspaceApp> apps;
  std::unordered_map<int32_t, size_t> index_of_pid;
  std::vector<Window> first_window;
  for (Window window : client_list(display, atoms)) {
    trap.reset();
    // Pids come from memory; the window's own properties cost a round trip
    // each, so a process already listed is not asked about further windows.
    const int32_t pid = pids.pid_of(window);
    if (pid <= 0 || index_of_pid.contains(pid)) continue;
    if (!is_normal_type(display, window, atoms) || skips_taskbar(display, window, atoms)) continue;
    // A window that vanished mid-scan leaves an error behind: pass it over.
    if (trap.last_error() != 0) continue;
    index_of_pid.emplace(pid, apps.size());
    apps.push_back(apps::WorkspaceApp{pid, std::nullopt, std::nullopt});
    first_window.push_back(window);
  }
  for (size_t i = 0; i < apps.size(); ++i) {
    trap.reset();
    WindowIdentity identity = identity_of(display, first_window[i], atoms);
    if (trap.last_error() == 0) describe(apps[i], identity);
  }
  return apps;
}

bool X11Workspace::request_close_windows(int32_t pid) const {
  if (pid <= 0) return false;
  X11Connection connection = open_x11_connection();
  if (!connection) return false;
  Display* display = connection.get();
  X11ErrorTrap trap(display);
  const Atoms atoms = intern_atoms(display);
  const PidReader pids(display, atoms);
  const Window root = DefaultRootWindow(display);

  bool asked = false;
  for (Window window : client_list(display, atoms)) {
    trap.reset();
    if (pids.pid_of(window) != pid || trap.last_error() != 0) continue;
    // The window manager turns this into the window's own close request.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atoms[kNetCloseWindow];
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // source: a pager or other direct user action
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    asked = true;
  }
  XSync(display, False);
  return asked;
}

}  // namespace kestrova::linux_platform
