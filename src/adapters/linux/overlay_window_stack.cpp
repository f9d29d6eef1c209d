#include "adapters/linux/overlay_window_stack.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "adapters/linux/system_program.h"
#include "adapters/linux/x11_frame_tree.h"
#include "adapters/linux/xcb_scan.h"
#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {
namespace {

constexpr double kOpaque = 0xffffffffu;
// The windows looked at first. A frame can hold dozens of windows that all
// have to be asked about, so a walk that ends at the main window in front
// (as during a test) should not ask about the frames below it; each further
// step takes twice as many windows, so a whole walk still takes few steps.
constexpr std::size_t kFirstChunk = 1;
// Inside the main window's top-level window: how deep, and how many windows
// at most, are looked at.
constexpr int kMaxInsideDepth = 8;
constexpr std::size_t kMaxInsideWindows = 1024;

struct Top {
  bool shown = false;  // attributes read, viewable, not input-only
  bool managed = false;
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t border = 0;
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

// Whether a compositing manager draws the windows: the selection a
// compositing manager holds is held, and by a program the system vouches for.
// Any client can take the selection (so that windows asking to be invisible
// would be believed while the server still draws them opaque); the program
// file it runs is not the client's to choose.
bool composited_by_system_program(const ClientPids& pids, xcb_window_t selection_owner) {
  if (selection_owner == XCB_NONE) return false;
  const int32_t pid = pids.pid_of(selection_owner);
  return pid > 0 && system_program_name("/proc", pid).has_value();
}

// The window's own opacity counts only where a compositing manager draws
// it; without one the X server draws every window opaque, whatever it asks.
std::optional<double> drawn_alpha(const xcb_get_property_reply_t* opacity, bool composited) {
  if (!composited) return std::nullopt;
  const auto alpha = cardinal_list(opacity, XCB_ATOM_CARDINAL);
  if (!alpha || alpha->empty()) return std::nullopt;
  return static_cast<double>((*alpha)[0]) / kOpaque;
}

ports::WindowBounds intersection(const ports::WindowBounds& a, const ports::WindowBounds& b) {
  const double left = std::max(a.x, b.x);
  const double top = std::max(a.y, b.y);
  const double right = std::min(a.x + a.width, b.x + b.width);
  const double bottom = std::min(a.y + a.height, b.y + b.height);
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

enum class ChunkEnd { Continue, Stopped, NoAnswer };

// What a walk keeps throughout.
struct Walk {
  XcbScan& scan;
  const ClientPids& pids;
  const xcb_window_t* stacked;  // bottom to top
  unsigned long main_window;
  bool composited;
  int32_t own_pid;
  std::vector<FrameNode>& nodes;
  std::vector<Top>& tops;
  const std::function<bool(const ports::StackWindow&)>& visit;
};

// The shown windows of other clients inside TOP_WINDOW (the main window's
// top-level window: its frame, or itself), front to back as far as the
// levels tell. The frame's maker (the window manager) and this process are
// no other clients.
std::vector<ports::StackWindow> foreign_windows_inside(Walk& w, xcb_window_t top_window, const Top& top) {
  XcbScan& scan = w.scan;
  xcb_connection_t* c = scan.connection();
  const uint32_t bits = scan.session().client_bits();
  const uint32_t frame_base = top_window & bits;
  struct Parent {
    xcb_window_t window;
    ports::WindowBounds clip;  // what of it can show, in root coordinates
    double inner_x;            // where its children's coordinates start
    double inner_y;
  };
  struct Child {
    xcb_window_t window;
    std::size_t parent;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
  };
  std::vector<ports::StackWindow> found;
  std::vector<Parent> parents{{top_window,
                               {static_cast<double>(top.x), static_cast<double>(top.y), static_cast<double>(top.width),
                                static_cast<double>(top.height)},
                               static_cast<double>(top.x) + top.border,
                               static_cast<double>(top.y) + top.border}};
  std::size_t looked_at = 0;
  for (int depth = 1; depth <= kMaxInsideDepth && !parents.empty() && !scan.out_of_time(); ++depth) {
    std::vector<xcb_query_tree_cookie_t> trees;
    trees.reserve(parents.size());
    for (const Parent& parent : parents) trees.push_back(scan.sent(xcb_query_tree(c, parent.window)));
    std::vector<Child> children;
    for (std::size_t i = 0; i < parents.size(); ++i) {
      ReplyPtr<xcb_query_tree_reply_t> tree = scan.reply<xcb_query_tree_reply_t>(trees[i]);
      if (!tree) continue;
      const xcb_window_t* ids = xcb_query_tree_children(tree.get());
      const int count = xcb_query_tree_children_length(tree.get());
      for (int k = 0; k < count && looked_at < kMaxInsideWindows; ++k, ++looked_at) {
        children.push_back(
            Child{ids[k], i, scan.sent(xcb_get_window_attributes(c, ids[k])), scan.sent(xcb_get_geometry(c, ids[k]))});
      }
    }
    std::vector<Parent> next;
    for (const Child& child : children) {
      auto attributes = scan.reply<xcb_get_window_attributes_reply_t>(child.attributes);
      auto geometry = scan.reply<xcb_get_geometry_reply_t>(child.geometry);
      if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      const Parent& parent = parents[child.parent];
      const ports::WindowBounds outer{parent.inner_x + geometry->x, parent.inner_y + geometry->y,
                                      static_cast<double>(geometry->width + 2u * geometry->border_width),
                                      static_cast<double>(geometry->height + 2u * geometry->border_width)};
      const ports::WindowBounds clip = intersection(outer, parent.clip);
      // Hidden by its parent, and so is everything inside it.
      if (clip.width <= 0 || clip.height <= 0) continue;
      next.push_back(Parent{child.window, clip, outer.x + geometry->border_width, outer.y + geometry->border_width});
      if (attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY || (child.window & bits) == frame_base) continue;
      const int32_t pid = w.pids.pid_of(child.window);
      if (pid == w.own_pid) continue;
      ports::StackWindow window;
      if (pid > 0) window.owner_pid = pid;
      window.bounds = clip;
      window.layer = 0;  // drawn as part of the main window, opaque
      found.push_back(window);
    }
    parents = std::move(next);
  }
  // Deeper windows are drawn over their parents, later siblings over earlier ones.
  std::reverse(found.begin(), found.end());
  return found;
}

// Looks at the top-level windows [FIRST, END) of the stack and visits them
// from the top down.
ChunkEnd walk_chunk(Walk& w, std::size_t first, std::size_t end) {
  XcbScan& scan = w.scan;
  const XcbSession& s = scan.session();
  xcb_connection_t* c = s.connection();
  const std::size_t count = end - first;
  std::vector<FrameNode>& nodes = w.nodes;
  std::vector<Top>& tops = w.tops;
  nodes.clear();

  // Attributes, geometry, WM_STATE and children of every window of the chunk.
  for (std::size_t i = first; i < end; ++i) {
    tops[i] = Top{};
    tops[i].attributes = scan.sent(xcb_get_window_attributes(c, w.stacked[i]));
    tops[i].geometry = scan.sent(xcb_get_geometry(c, w.stacked[i]));
    nodes.push_back(FrameNode{w.stacked[i], 0});
  }
  ask_frame_nodes(scan, nodes, 0);
  std::vector<bool> descend(count, false);
  for (std::size_t i = first; i < end; ++i) {
    Top& top = tops[i];
    auto attributes = scan.reply<xcb_get_window_attributes_reply_t>(top.attributes);
    auto geometry = scan.reply<xcb_get_geometry_reply_t>(top.geometry);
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
    top.border = geometry->border_width;
    top.width = geometry->width + 2u * geometry->border_width;
    top.height = geometry->height + 2u * geometry->border_width;
    descend[i - first] = top.managed;
  }
  read_frame_nodes(scan, nodes, 0, count, &descend);
  read_frame_levels(scan, nodes, count);
  if (scan.out_of_time()) return ChunkEnd::NoAnswer;

  // The clients' own properties, all at once.
  for (std::size_t i = first; i < end; ++i) {
    Top& top = tops[i];
    if (!top.shown) continue;
    top.client = top.managed ? client_inside(nodes, i - first, s.client_bits()).value_or(w.stacked[i]) : w.stacked[i];
    if (top.managed) {
      top.type = request_property(scan, top.client, s.atom(XAtom::NetWmWindowType), XCB_ATOM_ATOM, kAtomListLength);
      top.state = request_property(scan, top.client, s.atom(XAtom::NetWmState), XCB_ATOM_ATOM, kAtomListLength);
    }
    if (w.composited) {
      top.opacity =
          request_property(scan, top.client, s.atom(XAtom::NetWmWindowOpacity), XCB_ATOM_CARDINAL, kCardinalLength);
    }
    // The server's record of the connection cannot be forged by the client;
    // the property can, so it only serves when the server does not know.
    top.pid_asked = w.pids.pid_of(top.client) <= 0;
    if (top.pid_asked) {
      top.pid = request_property(scan, top.client, s.atom(XAtom::NetWmPid), XCB_ATOM_CARDINAL, kCardinalLength);
    }
  }

  bool stopped = false;
  for (std::size_t i = end; i-- > first && !stopped;) {
    Top& top = tops[i];
    if (!top.shown) continue;
    // Replies not read once the visit stops are dropped with the scan.
    ReplyPtr<xcb_get_property_reply_t> type;
    ReplyPtr<xcb_get_property_reply_t> state;
    ReplyPtr<xcb_get_property_reply_t> opacity;
    ReplyPtr<xcb_get_property_reply_t> pid_property;
    if (top.managed) type = scan.reply<xcb_get_property_reply_t>(top.type);
    if (top.managed) state = scan.reply<xcb_get_property_reply_t>(top.state);
    if (w.composited) opacity = scan.reply<xcb_get_property_reply_t>(top.opacity);
    if (top.pid_asked) pid_property = scan.reply<xcb_get_property_reply_t>(top.pid);
    if (scan.out_of_time()) return ChunkEnd::NoAnswer;
    if (top.managed && has_atom(type.get(), s.atom(XAtom::NetWmWindowTypeDesktop))) continue;

    ports::StackWindow window;
    window.main_window = w.main_window != 0 && (top.client == w.main_window || w.stacked[i] == w.main_window);
    window.id = top.client;
    if (const int32_t pid = w.pids.pid_of(top.client); pid > 0) {
      window.owner_pid = pid;
    } else if (auto property = cardinal_list(pid_property.get(), XCB_ATOM_CARDINAL);
               property && !property->empty() && (*property)[0] > 0 && (*property)[0] <= 0x7fffffff) {
      window.owner_pid = static_cast<int32_t>((*property)[0]);
    }
    window.bounds = ports::WindowBounds{static_cast<double>(top.x), static_cast<double>(top.y),
                                        static_cast<double>(top.width), static_cast<double>(top.height)};
    window.alpha = drawn_alpha(opacity.get(), w.composited);
    window.layer = top.managed && has_atom(state.get(), s.atom(XAtom::NetWmStateBelow)) ? -1 : 0;
    // Whatever other clients put inside the main window, or inside any other
    // window of this process (the server names the maker, which no client
    // can forge), is drawn over it.
    if (window.main_window || (w.own_pid > 0 && w.pids.pid_of(top.client) == w.own_pid)) {
      for (const ports::StackWindow& inside : foreign_windows_inside(w, w.stacked[i], top)) {
        if (!w.visit(inside)) return ChunkEnd::Stopped;
      }
      if (scan.out_of_time()) return ChunkEnd::NoAnswer;
    }
    if (!w.visit(window)) stopped = true;
  }
  return stopped ? ChunkEnd::Stopped : ChunkEnd::Continue;
}

}  // namespace

struct OverlayWindowStack::Scratch {
  std::vector<FrameNode> nodes;
  std::vector<Top> tops;
};

OverlayWindowStack::OverlayWindowStack() = default;
OverlayWindowStack::~OverlayWindowStack() = default;

void OverlayWindowStack::set_main_window(unsigned long window_id) { main_window_.store(window_id); }

bool OverlayWindowStack::keep_above(uint64_t window, uint64_t below) const {
  if (window == 0 || below == 0 || window > UINT32_MAX || below > UINT32_MAX) return false;
  std::lock_guard lock(mutex_);
  bool silent = false;
  const std::shared_ptr<const XcbSession> session = x11_session(&silent);
  if (!session) return false;
  xcb_connection_t* c = session->connection();
  const auto id = static_cast<xcb_window_t>(window);
  const auto parent = static_cast<xcb_window_t>(below);
  XcbScan scan(*session);
  ReplyPtr<xcb_get_property_reply_t> transient = scan.reply<xcb_get_property_reply_t>(
      scan.sent(xcb_get_property(c, 0, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1)));
  if (scan.out_of_time()) return false;
  // A window may name none (0) there.
  const bool names_one = transient && xcb_get_property_value_length(transient.get()) >= 4 &&
                         *static_cast<const uint32_t*>(xcb_get_property_value(transient.get())) != 0;
  const bool ours = std::find(kept_above_.begin(), kept_above_.end(), id) != kept_above_.end();
  if (!names_one && !ours) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &parent);
    kept_above_.push_back(id);
  }
  const uint32_t above = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
  return xcb_flush(c) > 0;
}

void OverlayWindowStack::release_kept_above() const {
  std::lock_guard lock(mutex_);
  if (kept_above_.empty()) return;
  bool silent = false;
  const std::shared_ptr<const XcbSession> session = x11_session(&silent);
  if (session) {
    xcb_connection_t* c = session->connection();
    for (const uint32_t id : kept_above_) xcb_delete_property(c, id, XCB_ATOM_WM_TRANSIENT_FOR);
    xcb_flush(c);
  }
  kept_above_.clear();
}

ports::WindowScan OverlayWindowStack::visit_front_to_back(
    const std::function<bool(const ports::StackWindow&)>& visit) const {
  std::lock_guard lock(mutex_);
  bool silent = false;
  const std::shared_ptr<const XcbSession> session = x11_session(&silent);
  if (!session) return silent ? ports::WindowScan::NoAnswer : ports::WindowScan::NoDisplay;
  const XcbSession& s = *session;
  xcb_connection_t* c = s.connection();
  if (!scratch_) scratch_ = std::make_unique<Scratch>();
  std::vector<FrameNode>& nodes = scratch_->nodes;
  std::vector<Top>& tops = scratch_->tops;
  nodes.clear();
  tops.clear();

  // The stack, the owner of every connection and whether a compositing
  // manager runs, together.
  XcbScan scan(s);
  ClientPids pids(scan);
  const xcb_query_tree_cookie_t root_cookie = scan.sent(xcb_query_tree(c, s.root()));
  const xcb_get_selection_owner_cookie_t compositor_cookie =
      scan.sent(xcb_get_selection_owner(c, s.compositing_selection()));
  ReplyPtr<xcb_query_tree_reply_t> root_tree = scan.reply<xcb_query_tree_reply_t>(root_cookie);
  pids.read();
  ReplyPtr<xcb_get_selection_owner_reply_t> compositor = scan.reply<xcb_get_selection_owner_reply_t>(compositor_cookie);
  if (scan.out_of_time()) return ports::WindowScan::NoAnswer;
  if (!root_tree) return ports::WindowScan::NoDisplay;
  const xcb_window_t* stacked = xcb_query_tree_children(root_tree.get());  // bottom to top
  const std::size_t count = static_cast<std::size_t>(std::max(xcb_query_tree_children_length(root_tree.get()), 0));

  Walk walk{scan,
            pids,
            stacked,
            main_window_.load(),
            compositor && composited_by_system_program(pids, compositor->owner),
            static_cast<int32_t>(::getpid()),
            nodes,
            tops,
            visit};
  // From the top down: one window, then two, four... until the visit stops.
  tops.resize(count);
  std::size_t done = count;  // windows [done, count) have been visited
  std::size_t chunk = kFirstChunk;
  while (done > 0) {
    const std::size_t first = done > chunk ? done - chunk : 0;
    const ChunkEnd end = walk_chunk(walk, first, done);
    if (end == ChunkEnd::NoAnswer) return ports::WindowScan::NoAnswer;
    if (end == ChunkEnd::Stopped) break;
    done = first;
    chunk *= 2;
  }
  return ports::WindowScan::Done;
}

}  // namespace kestrova::linux_platform
