#include "adapters/linux/x11_workspace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/proc_text.h"
#include "adapters/linux/x11_frame_tree.h"
#include "adapters/linux/xcb_scan.h"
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

// Whether the process PID has ended (gone, or a zombie not yet reaped).
bool process_has_ended(int32_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ESRCH;
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return true;
  const std::optional<ProcStat> stat = parse_proc_stat(std::string_view(buffer, static_cast<std::size_t>(got)));
  return stat && has_ended(stat->state);
}

// The window manager's clients, bottom to top as the window tree stacks
// them, then any the window manager's own list adds; every top-level window;
// the owner of every connection. The list on the root window can be
// rewritten by any client, so it only ever adds to what the tree shows.
struct Clients {
  std::vector<xcb_window_t> windows;
  std::vector<xcb_window_t> tops;
  ClientPids pids;

  explicit Clients(XcbScan& scan) : pids(scan) {
    const XcbSession& s = scan.session();
    xcb_connection_t* c = s.connection();
    const auto root_cookie = scan.sent(xcb_query_tree(c, s.root()));
    const auto list_cookie =
        request_property(scan, s.root(), s.atom(XAtom::NetClientList), XCB_ATOM_WINDOW, kClientListLength);
    ReplyPtr<xcb_query_tree_reply_t> root_tree = scan.reply<xcb_query_tree_reply_t>(root_cookie);
    pids.read();
    ReplyPtr<xcb_get_property_reply_t> list = scan.reply<xcb_get_property_reply_t>(list_cookie);
    if (!root_tree) return;
    const xcb_window_t* stacked = xcb_query_tree_children(root_tree.get());
    tops.assign(stacked, stacked + std::max(xcb_query_tree_children_length(root_tree.get()), 0));

    // Unmapped frames count too: their clients are minimised, not gone.
    // Override-redirect windows are nobody's frame.
    std::vector<FrameNode> nodes;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (xcb_window_t top : tops) {
      nodes.push_back(FrameNode{top, 0});
      attributes.push_back(scan.sent(xcb_get_window_attributes(c, top)));
    }
    ask_frame_nodes(scan, nodes, 0);
    std::vector<bool> frame(tops.size(), false);
    for (std::size_t i = 0; i < tops.size(); ++i) {
      auto reply = scan.reply<xcb_get_window_attributes_reply_t>(attributes[i]);
      frame[i] = reply && reply->override_redirect == 0;
    }
    read_frame_nodes(scan, nodes, 0, tops.size(), &frame);
    read_frame_levels(scan, nodes, tops.size());
    std::unordered_set<xcb_window_t> found;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      if (!frame[i]) continue;
      const std::optional<xcb_window_t> client = client_inside(nodes, i, s.client_bits());
      if (client && found.insert(*client).second) windows.push_back(*client);
    }
    if (auto listed = cardinal_list(list.get(), XCB_ATOM_WINDOW)) {
      for (uint32_t window : *listed) {
        if (window != XCB_NONE && found.insert(window).second) windows.push_back(window);
      }
    }
  }
};

// What the owner of a window is told by when the server does not know it:
// the window's _NET_WM_PID, when the window says it runs on this machine (a
// pid from another machine would name some unrelated local process).
struct PidProperties {
  xcb_get_property_cookie_t machine{};
  xcb_get_property_cookie_t pid{};
  xcb_get_property_cookie_t leader{};
  bool asked = false;

  void ask(XcbScan& scan, xcb_window_t window) {
    const XcbSession& s = scan.session();
    machine = request_property(scan, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, kTextLength);
    pid = request_property(scan, window, s.atom(XAtom::NetWmPid), XCB_ATOM_CARDINAL, kCardinalLength);
    leader = request_property(scan, window, s.atom(XAtom::WmClientLeader), XCB_ATOM_WINDOW, kCardinalLength);
    asked = true;
  }

  // The pid, 0 when none can be told; FAILED is set when the window is gone.
  int32_t read(XcbScan& scan, bool& failed) const {
    if (!asked) return 0;
    xcb_generic_error_t* machine_error = nullptr;
    xcb_generic_error_t* pid_error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> machine_reply = scan.reply<xcb_get_property_reply_t>(machine, &machine_error);
    ReplyPtr<xcb_get_property_reply_t> pid_reply = scan.reply<xcb_get_property_reply_t>(pid, &pid_error);
    ReplyPtr<xcb_get_property_reply_t> leader_reply = scan.reply<xcb_get_property_reply_t>(leader);
    failed = failed || machine_error != nullptr;
    std::free(machine_error);
    auto machine_name = text_property(machine_reply.get(), XCB_ATOM_STRING);
    // Toolkits may name the machine on the client leader only (GTK under
    // sway's Xwayland, which tells no client's pid).
    if (!machine_name) {
      const auto leader_window = cardinal_list(leader_reply.get(), XCB_ATOM_WINDOW);
      if (leader_window && !leader_window->empty() && (*leader_window)[0] != XCB_NONE) {
        ReplyPtr<xcb_get_property_reply_t> leader_machine = scan.reply<xcb_get_property_reply_t>(
            request_property(scan, (*leader_window)[0], XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, kTextLength));
        machine_name = text_property(leader_machine.get(), XCB_ATOM_STRING);
      }
    }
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
  WindowClass parsed = parse_window_class(*text);
  if (!parsed.instance.empty()) identity.wm_instance = std::move(parsed.instance);
  if (!parsed.name.empty()) identity.wm_class = std::move(parsed.name);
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
  // What the display answers before the deadline is what is listed.
  XcbScan scan(s);
  const Clients clients(scan);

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
    if (a.server_pid <= 0) a.pid.ask(scan, window);
    a.type = request_property(scan, window, s.atom(XAtom::NetWmWindowType), XCB_ATOM_ATOM, kAtomListLength);
    a.state = request_property(scan, window, s.atom(XAtom::NetWmState), XCB_ATOM_ATOM, kAtomListLength);
    a.application_id =
        request_property(scan, window, s.atom(XAtom::GtkApplicationId), s.atom(XAtom::Utf8String), kTextLength);
    a.wm_class = request_property(scan, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kTextLength);
  }

  std::vector<ports::WorkspaceApp> apps;
  std::unordered_map<int32_t, size_t> index_of_pid;
  for (Asked& a : asked) {
    bool failed = false;
    const int32_t pid = a.server_pid > 0 ? a.server_pid : a.pid.read(scan, failed);
    xcb_generic_error_t* type_error = nullptr;
    xcb_generic_error_t* state_error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> type = scan.reply<xcb_get_property_reply_t>(a.type, &type_error);
    ReplyPtr<xcb_get_property_reply_t> state = scan.reply<xcb_get_property_reply_t>(a.state, &state_error);
    xcb_generic_error_t* id_error = nullptr;
    xcb_generic_error_t* class_error = nullptr;
    ReplyPtr<xcb_get_property_reply_t> application_id =
        scan.reply<xcb_get_property_reply_t>(a.application_id, &id_error);
    ReplyPtr<xcb_get_property_reply_t> wm_class = scan.reply<xcb_get_property_reply_t>(a.wm_class, &class_error);
    const bool gone = failed || type_error != nullptr || state_error != nullptr;
    const bool identity_failed = id_error != nullptr || class_error != nullptr;
    for (xcb_generic_error_t* error : {type_error, state_error, id_error, class_error}) std::free(error);
    if (scan.out_of_time()) break;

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
    // The server names the process that connected; a program may fork and
    // let that process exit while the child keeps the connection.
    app.owner_ended = a.server_pid > 0 && process_has_ended(pid);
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

std::optional<std::vector<int32_t>> X11Workspace::client_pids() const {
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session || !session->has_xres()) return std::nullopt;
  XcbScan scan(*session);
  ClientPids pids(scan);
  pids.read();
  if (!pids.answered()) return std::nullopt;
  return pids.all();
}

bool X11Workspace::request_close_windows(int32_t pid) const {
  if (pid <= 0) return false;
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return false;
  const XcbSession& s = *session;
  xcb_connection_t* c = s.connection();
  XcbScan scan(s);
  const xcb_get_property_cookie_t supported_cookie =
      request_property(scan, s.root(), s.atom(XAtom::NetSupported), XCB_ATOM_ATOM, kSupportedLength);
  const Clients clients(scan);
  std::vector<xcb_void_cookie_t> sent;

  // A process the server names as a client's, but which has ended: no
  // signal reaches whoever holds its connection now, and it need not heed
  // a close request. The server ends that client (and every window of it).
  if (process_has_ended(pid)) {
    std::unordered_set<uint32_t> ended;
    auto end_client_of = [&](xcb_window_t window) {
      if (clients.pids.pid_of(window) != pid || !ended.insert(window & s.client_bits()).second) return;
      sent.push_back(scan.sent(xcb_kill_client_checked(c, window)));
    };
    for (xcb_window_t window : clients.tops) end_client_of(window);
    for (xcb_window_t window : clients.windows) end_client_of(window);
    if (!sent.empty()) {
      (void)scan.settle(sent);
      return true;
    }
  }

  std::vector<PidProperties> properties(clients.windows.size());
  for (std::size_t i = 0; i < clients.windows.size(); ++i) {
    if (clients.pids.pid_of(clients.windows[i]) <= 0) properties[i].ask(scan, clients.windows[i]);
  }
  // Some window managers (sway's, for one) take no _NET_CLOSE_WINDOW and do
  // not list it among what they support; then the window itself is asked, as
  // ICCCM lets any client do, through its WM_DELETE_WINDOW protocol.
  ReplyPtr<xcb_get_property_reply_t> supported_reply = scan.reply<xcb_get_property_reply_t>(supported_cookie);
  const auto supported = cardinal_list(supported_reply.get(), XCB_ATOM_ATOM);
  const bool manager_closes =
      supported && std::find(supported->begin(), supported->end(), s.atom(XAtom::NetCloseWindow)) != supported->end();

  for (std::size_t i = 0; i < clients.windows.size(); ++i) {
    bool failed = false;
    const int32_t server_pid = clients.pids.pid_of(clients.windows[i]);
    const int32_t owner = server_pid > 0 ? server_pid : properties[i].read(scan, failed);
    if (scan.out_of_time()) break;
    if (owner != pid || failed) continue;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.window = clients.windows[i];
    event.format = 32;
    if (manager_closes) {
      // The window manager turns this into the window's own close request.
      event.type = s.atom(XAtom::NetCloseWindow);
      event.data.data32[0] = XCB_CURRENT_TIME;
      event.data.data32[1] = 2;  // source: a pager or other direct user action
      sent.push_back(xcb_send_event_checked(c, 0, s.root(),
                                            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                            reinterpret_cast<const char*>(&event)));
    } else {
      event.type = s.atom(XAtom::WmProtocols);
      event.data.data32[0] = s.atom(XAtom::WmDeleteWindow);
      event.data.data32[1] = XCB_CURRENT_TIME;
      // No event mask: delivered to the client that made the window.
      sent.push_back(xcb_send_event_checked(c, 0, clients.windows[i], XCB_EVENT_MASK_NO_EVENT,
                                            reinterpret_cast<const char*>(&event)));
    }
  }
  // Waits (until the deadline) for the server to take every request.
  if (!sent.empty()) (void)scan.settle(sent);
  return !sent.empty();
}

}  // namespace kestrova::linux_platform
