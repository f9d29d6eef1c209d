#include "adapters/linux/overlay_window_stack.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {
namespace {

// How deep a frame may nest its client (openbox: frame, then client).
constexpr int kMaxFrameDepth = 3;
constexpr double kOpaque = 0xffffffffu;
// The windows looked at first. A frame can hold dozens of windows that all
// have to be asked about, so a walk that ends at the main window in front
// (as during a test) should not ask about the frames below it; each further
// step takes twice as many windows, so a whole walk still takes few steps.
constexpr std::size_t kFirstChunk = 1;

// A window looked at during a walk: a top-level window (depth 0) or a window
// inside a frame. Children are indices into the same list.
struct Node {
  xcb_window_t window = 0;
  int depth = 0;
  bool is_client = false;  // has WM_STATE: a client the window manager manages
  bool children_read = false;
  std::size_t first_child = 0;
  std::size_t child_count = 0;
  xcb_get_property_cookie_t wm_state{};
  xcb_query_tree_cookie_t tree{};
  bool tree_asked = false;
};

struct Top {
  bool shown = false;  // attributes read, viewable, not input-only
  bool managed = false;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  xcb_window_t client = 0;
  xcb_get_window_attributes_cookie_t attributes{};
  xcb_get_geometry_cookie_t geometry{};
  xcb_get_property_cookie_t type{};
  xcb_get_property_cookie_t state{};
  xcb_get_property_cookie_t opacity{};
  xcb_get_property_cookie_t pid{};
  bool pid_asked = false;
};

bool has_atom(const xcb_get_property_reply_t* reply, xcb_atom_t wanted) {
  const auto list = cardinal_list(reply, XCB_ATOM_ATOM);
  return list && std::find(list->begin(), list->end(), wanted) != list->end();
}

}  // namespace

struct OverlayWindowStack::Scratch {
  std::vector<Node> nodes;
  std::vector<Top> tops;
};

OverlayWindowStack::OverlayWindowStack() = default;
OverlayWindowStack::~OverlayWindowStack() = default;

void OverlayWindowStack::set_main_window(unsigned long window_id) { main_window_.store(window_id); }

namespace {

// Sends the requests for the nodes from FIRST on: WM_STATE, and the children
// where the frame may go deeper.
void ask_nodes(xcb_connection_t* c, const XcbSession& s, std::vector<Node>& nodes, std::size_t first) {
  for (std::size_t i = first; i < nodes.size(); ++i) {
    Node& node = nodes[i];
    node.wm_state = xcb_get_property(c, 0, node.window, s.atom(XAtom::WmState), XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
    node.tree_asked = node.depth < kMaxFrameDepth;
    if (node.tree_asked) node.tree = xcb_query_tree(c, node.window);
  }
}

// Reads the replies for the nodes [FIRST, END); the children of those that
// are no clients are appended as the next level.
void read_nodes(xcb_connection_t* c, std::vector<Node>& nodes, std::size_t first, std::size_t end,
                const std::vector<bool>* descend) {
  for (std::size_t i = first; i < end; ++i) {
    ReplyPtr<xcb_get_property_reply_t> state(xcb_get_property_reply(c, nodes[i].wm_state, nullptr));
    nodes[i].is_client = state && state->type != XCB_ATOM_NONE;
    if (!nodes[i].tree_asked) continue;
    ReplyPtr<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, nodes[i].tree, nullptr));
    const bool wanted = descend == nullptr || (*descend)[i];
    if (!tree || nodes[i].is_client || !wanted) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    nodes[i].children_read = true;
    nodes[i].first_child = nodes.size();
    nodes[i].child_count = static_cast<std::size_t>(std::max(count, 0));
    const int depth = nodes[i].depth + 1;
    for (int k = 0; k < count; ++k) nodes.push_back(Node{children[k], depth});
  }
}

// The managed client a top-level window stands for, in the order a
// depth-first look would find it: itself when it is a client, else the first
// client inside the frame, children looked at from the top down.
std::optional<xcb_window_t> client_inside(const std::vector<Node>& nodes, std::size_t index) {
  const Node& node = nodes[index];
  if (node.is_client) return node.window;
  if (node.depth >= kMaxFrameDepth || !node.children_read) return std::nullopt;
  for (std::size_t k = node.child_count; k-- > 0;) {
    if (auto client = client_inside(nodes, node.first_child + k)) return client;
  }
  return std::nullopt;
}

// Looks at the top-level windows [FIRST, END) of STACKED (bottom to top) and
// visits them from the top down. False once VISIT asked to stop.
bool walk_chunk(const XcbSession& s, const ClientPids& pids, const xcb_window_t* stacked, std::size_t first,
                std::size_t end, unsigned long main_window, std::vector<Node>& nodes, std::vector<Top>& tops,
                const std::function<bool(const ports::StackWindow&)>& visit) {
  xcb_connection_t* c = s.connection();
  const std::size_t count = end - first;
  nodes.clear();

  // Attributes, geometry, WM_STATE and children of every window of the chunk.
  for (std::size_t i = first; i < end; ++i) {
    tops[i] = Top{};
    tops[i].attributes = xcb_get_window_attributes(c, stacked[i]);
    tops[i].geometry = xcb_get_geometry(c, stacked[i]);
    nodes.push_back(Node{stacked[i], 0});
  }
  ask_nodes(c, s, nodes, 0);
  std::vector<bool> descend(count, false);
  for (std::size_t i = first; i < end; ++i) {
    Top& top = tops[i];
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, top.attributes, nullptr));
    ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, top.geometry, nullptr));
    if (!attributes || !geometry) continue;
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) continue;
    top.shown = true;
    // Override-redirect windows (menus, tooltips, pop-ups, anything that
    // wants to float) are never framed or managed: no client to look for, no
    // window type or state a window manager would act on.
    top.managed = attributes->override_redirect == 0;
    // A top-level window's position is already in root coordinates; the
    // frame's size is what covers the screen.
    top.x = geometry->x;
    top.y = geometry->y;
    top.width = geometry->width + 2u * geometry->border_width;
    top.height = geometry->height + 2u * geometry->border_width;
    descend[i - first] = top.managed;
  }
  read_nodes(c, nodes, 0, count, &descend);

  // Inside the frames, one level at a time.
  for (std::size_t level_start = count; level_start < nodes.size();) {
    const std::size_t level_end = nodes.size();
    ask_nodes(c, s, nodes, level_start);
    read_nodes(c, nodes, level_start, level_end, nullptr);
    level_start = level_end;
  }

  // The clients' own properties, all at once.
  for (std::size_t i = first; i < end; ++i) {
    Top& top = tops[i];
    if (!top.shown) continue;
    top.client = top.managed ? client_inside(nodes, i - first).value_or(stacked[i]) : stacked[i];
    if (top.managed) {
      top.type = request_property(c, top.client, s.atom(XAtom::NetWmWindowType), XCB_ATOM_ATOM);
      top.state = request_property(c, top.client, s.atom(XAtom::NetWmState), XCB_ATOM_ATOM);
    }
    top.opacity = request_property(c, top.client, s.atom(XAtom::NetWmWindowOpacity), XCB_ATOM_CARDINAL);
    // The server's record of the connection cannot be forged by the client;
    // the property can, so it only serves when the server does not know.
    top.pid_asked = pids.pid_of(top.client) <= 0;
    if (top.pid_asked) top.pid = request_property(c, top.client, s.atom(XAtom::NetWmPid), XCB_ATOM_CARDINAL);
  }

  bool stopped = false;
  for (std::size_t i = end; i-- > first;) {
    Top& top = tops[i];
    if (!top.shown) continue;
    // Replies are read even once the visit has stopped, so none is left behind.
    ReplyPtr<xcb_get_property_reply_t> type(top.managed ? xcb_get_property_reply(c, top.type, nullptr) : nullptr);
    ReplyPtr<xcb_get_property_reply_t> state(top.managed ? xcb_get_property_reply(c, top.state, nullptr) : nullptr);
    ReplyPtr<xcb_get_property_reply_t> opacity(xcb_get_property_reply(c, top.opacity, nullptr));
    ReplyPtr<xcb_get_property_reply_t> pid_property(top.pid_asked ? xcb_get_property_reply(c, top.pid, nullptr)
                                                                  : nullptr);
    if (stopped) continue;
    if (top.managed && has_atom(type.get(), s.atom(XAtom::NetWmWindowTypeDesktop))) continue;

    ports::StackWindow window;
    window.main_window = main_window != 0 && (top.client == main_window || stacked[i] == main_window);
    if (const int32_t pid = pids.pid_of(top.client); pid > 0) {
      window.owner_pid = pid;
    } else if (auto property = cardinal_list(pid_property.get(), XCB_ATOM_CARDINAL);
               property && !property->empty() && (*property)[0] > 0 && (*property)[0] <= 0x7fffffff) {
      window.owner_pid = static_cast<int32_t>((*property)[0]);
    }
    window.bounds = ports::WindowBounds{static_cast<double>(top.x), static_cast<double>(top.y),
                                        static_cast<double>(top.width), static_cast<double>(top.height)};
    if (auto alpha = cardinal_list(opacity.get(), XCB_ATOM_CARDINAL); alpha && !alpha->empty()) {
      window.alpha = static_cast<double>((*alpha)[0]) / kOpaque;
    }
    window.layer = top.managed && has_atom(state.get(), s.atom(XAtom::NetWmStateBelow)) ? -1 : 0;
    if (!visit(window)) stopped = true;
  }
  return !stopped;
}

}  // namespace

bool OverlayWindowStack::visit_front_to_back(const std::function<bool(const ports::StackWindow&)>& visit) const {
  std::lock_guard lock(mutex_);
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return false;
  const XcbSession& s = *session;
  xcb_connection_t* c = s.connection();
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  std::vector<Node>& nodes = scratch_->nodes;
  std::vector<Top>& tops = scratch_->tops;
  nodes.clear();
  tops.clear();

  // The stack and the owner of every connection, together.
  ClientPids pids(s);
  ReplyPtr<xcb_query_tree_reply_t> root_tree(xcb_query_tree_reply(c, xcb_query_tree(c, s.root()), nullptr));
  pids.read();
  if (!root_tree) return false;
  const xcb_window_t* stacked = xcb_query_tree_children(root_tree.get());  // bottom to top
  const std::size_t count = static_cast<std::size_t>(std::max(xcb_query_tree_children_length(root_tree.get()), 0));

  // From the top down: one window, then two, four... until the visit stops.
  tops.resize(count);
  const unsigned long main_window = main_window_.load();
  std::size_t done = count;  // windows [done, count) have been visited
  std::size_t chunk = kFirstChunk;
  while (done > 0) {
    const std::size_t first = done > chunk ? done - chunk : 0;
    if (!walk_chunk(s, pids, stacked, first, done, main_window, nodes, tops, visit)) break;
    done = first;
    chunk *= 2;
  }
  return true;
}

}  // namespace kestrova::linux_platform
