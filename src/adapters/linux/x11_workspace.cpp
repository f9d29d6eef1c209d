#include "adapters/linux/x11_workspace.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <unordered_map>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {
namespace {

std::string local_host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

const std::string& host_name() {
  static const std::string name = local_host_name();
  return name;
}

// The windows of the window manager's client list, with the owner of every
// connection; the list and the owners come in one round trip.
struct ClientList {
  std::vector<xcb_window_t> windows;
  ClientPids pids;

  explicit ClientList(const XcbSession& s) : pids(s) {
    xcb_connection_t* c = s.connection();
    ReplyPtr<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, request_property(c, s.root(), s.atom(XAtom::NetClientList), XCB_ATOM_WINDOW), nullptr));
    pids.read();
    if (auto ids = cardinal_list(list.get(), XCB_ATOM_WINDOW)) windows.assign(ids->begin(), ids->end());
  }
};

// What the owner of a window is told by when the server does not know it:
// the window's _NET_WM_PID, when the window says it runs on this machine (a
// pid from another machine would name some unrelated local process).
struct PidProperties {
  xcb_get_property_cookie_t machine{};
  xcb_get_property_cookie_t pid{};
  bool asked = false;

  void ask(const XcbSession& s, xcb_window_t window) {
    machine = request_property(s.connection(), window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
    pid = request_property(s.connection(), window, s.atom(XAtom::NetWmPid), XCB_ATOM_CARDINAL);
    asked = true;
  }

  // The pid, 0 when none can be told; FAILED is set when the window is gone.
  int32_t read(const XcbSession& s, bool& failed) const {
    if (!asked) return 0;
    xcb_generic_error_t* machine_error = nullptr;
    xcb_generic_error_t* pid_error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> machine_reply(xcb_get_property_reply(s.connection(), machine, &machine_error));
    ReplyPtr<xcb_get_property_reply_t> pid_reply(xcb_get_property_reply(s.connection(), pid, &pid_error));
    failed = failed || machine_error != nullptr;
    std::free(machine_error);
    const auto machine_name = text_property(machine_reply.get(), XCB_ATOM_STRING);
    if (!machine_name || *machine_name != host_name()) {
      std::free(pid_error);
      return 0;
    }
    failed = failed || pid_error != nullptr;
    std::free(pid_error);
    const auto value = cardinal_list(pid_reply.get(), XCB_ATOM_CARDINAL);
    if (!value || value->empty() || (*value)[0] == 0 || (*value)[0] > static_cast<uint32_t>(INT32_MAX)) return 0;
    return static_cast<int32_t>((*value)[0]);
  }
};

// WM_CLASS: the instance name, a NUL, the class name (then a NUL).
void read_class(const xcb_get_property_reply_t* reply, WindowIdentity& identity) {
  const auto text = text_property(reply, XCB_ATOM_STRING);
  if (!text) return;
  const std::size_t end_of_instance = text->find('\0');
  const std::string instance = text->substr(0, end_of_instance);
  std::string window_class;
  if (end_of_instance != std::string::npos) {
    window_class = text->substr(end_of_instance + 1);
    window_class.resize(std::min(window_class.size(), window_class.find('\0')));
  }
  if (!instance.empty()) identity.wm_instance = instance;
  if (!window_class.empty()) identity.wm_class = window_class;
}

void describe(ports::WorkspaceApp& app, const WindowIdentity& identity) {
  if (auto entry = find_desktop_entry(identity)) {
    app.name = entry->name;
    app.bundle_id = entry->id;
    return;
  }
  app.name = identity.wm_class;
  app.bundle_id = identity.gtk_application_id;
}

}  // namespace

std::vector<ports::WorkspaceApp> X11Workspace::regular_apps() const {
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return {};
  const XcbSession& s = *session;
  xcb_connection_t* c = s.connection();
  const ClientList clients(s);

  // Every property of every window in one round trip: the window type and
  // state, the owner where the server does not know it, and what names the
  // application.
  struct Asked {
    xcb_get_property_cookie_t type;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t application_id;
    xcb_get_property_cookie_t wm_class;
    PidProperties pid;
    int32_t server_pid;
  };
  std::vector<Asked> asked(clients.windows.size());
  for (std::size_t i = 0; i < clients.windows.size(); ++i) {
    const xcb_window_t window = clients.windows[i];
    Asked& a = asked[i];
    a.server_pid = clients.pids.pid_of(window);
    if (a.server_pid <= 0) a.pid.ask(s, window);
    a.type = request_property(c, window, s.atom(XAtom::NetWmWindowType), XCB_ATOM_ATOM);
    a.state = request_property(c, window, s.atom(XAtom::NetWmState), XCB_ATOM_ATOM);
    a.application_id = request_property(c, window, s.atom(XAtom::GtkApplicationId), s.atom(XAtom::Utf8String));
    a.wm_class = request_property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  }

  std::vector<ports::WorkspaceApp> apps;
  std::unordered_map<int32_t, size_t> index_of_pid;
  for (Asked& a : asked) {
    bool failed = false;
    const int32_t pid = a.server_pid > 0 ? a.server_pid : a.pid.read(s, failed);
    xcb_generic_error_t* type_error = nullptr;
    xcb_generic_error_t* state_error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> type(xcb_get_property_reply(c, a.type, &type_error));
    ReplyPtr<xcb_get_property_reply_t> state(xcb_get_property_reply(c, a.state, &state_error));
    xcb_generic_error_t* id_error = nullptr;
    xcb_generic_error_t* class_error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> application_id(xcb_get_property_reply(c, a.application_id, &id_error));
    ReplyPtr<xcb_get_property_reply_t> wm_class(xcb_get_property_reply(c, a.wm_class, &class_error));
    const bool gone = failed || type_error != nullptr || state_error != nullptr;
    const bool identity_failed = id_error != nullptr || class_error != nullptr;
    for (xcb_generic_error_t* error : {type_error, state_error, id_error, class_error}) std::free(error);

    // One entry per process, from its first window in the list.
    if (pid <= 0 || index_of_pid.contains(pid)) continue;
    // Normal type: no _NET_WM_WINDOW_TYPE, or NORMAL as its preferred type.
    const auto types = cardinal_list(type.get(), XCB_ATOM_ATOM);
    if (types && !types->empty() && (*types)[0] != s.atom(XAtom::NetWmWindowTypeNormal)) continue;
    const auto states = cardinal_list(state.get(), XCB_ATOM_ATOM);
    if (states && std::find(states->begin(), states->end(), s.atom(XAtom::NetWmStateSkipTaskbar)) != states->end()) {
      continue;
    }
    // A window that vanished mid-scan: pass it over.
    if (gone) continue;
    index_of_pid.emplace(pid, apps.size());
    ports::WorkspaceApp app{pid, std::nullopt, std::nullopt};
    if (!identity_failed) {
      WindowIdentity identity;
      identity.gtk_application_id = text_property(application_id.get(), s.atom(XAtom::Utf8String));
      read_class(wm_class.get(), identity);
      describe(app, identity);
    }
    apps.push_back(std::move(app));
  }
  return apps;
}

bool X11Workspace::request_close_windows(int32_t pid) const {
  if (pid <= 0) return false;
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return false;
  const XcbSession& s = *session;
  xcb_connection_t* c = s.connection();
  const ClientList clients(s);

  std::vector<PidProperties> properties(clients.windows.size());
  for (std::size_t i = 0; i < clients.windows.size(); ++i) {
    if (clients.pids.pid_of(clients.windows[i]) <= 0) properties[i].ask(s, clients.windows[i]);
  }
  std::vector<xcb_void_cookie_t> sent;
  for (std::size_t i = 0; i < clients.windows.size(); ++i) {
    bool failed = false;
    const int32_t server_pid = clients.pids.pid_of(clients.windows[i]);
    const int32_t owner = server_pid > 0 ? server_pid : properties[i].read(s, failed);
    if (owner != pid || failed) continue;
    // The window manager turns this into the window's own close request.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.window = clients.windows[i];
    event.type = s.atom(XAtom::NetCloseWindow);
    event.format = 32;
    event.data.data32[0] = XCB_CURRENT_TIME;
    event.data.data32[1] = 2;  // source: a pager or other direct user action
    sent.push_back(xcb_send_event_checked(c, 0, s.root(),
                                          XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                          reinterpret_cast<const char*>(&event)));
  }
  // Waits until the server has taken every request.
  for (xcb_void_cookie_t cookie : sent) std::free(xcb_request_check(c, cookie));
  return !sent.empty();
}

}  // namespace kestrova::linux_platform
