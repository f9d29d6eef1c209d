#include "adapters/linux/x11_frame_tree.h"

#include <algorithm>

namespace kestrova::linux_platform {
namespace {

constexpr uint32_t kWithdrawnState = 0;

bool managed_state(const xcb_get_property_reply_t* reply, xcb_atom_t wm_state) {
  const auto state = cardinal_list(reply, wm_state);
  return state && !state->empty() && (*state)[0] != kWithdrawnState;
}

std::optional<xcb_window_t> client_below(const std::vector<FrameNode>& nodes, std::size_t index) {
  const FrameNode& node = nodes[index];
  if (node.is_client) return node.window;
  if (!node.children_read) return std::nullopt;
  for (std::size_t k = node.child_count; k-- > 0;) {
    if (auto client = client_below(nodes, node.first_child + k)) return client;
  }
  return std::nullopt;
}

std::optional<xcb_window_t> foreign_below(const std::vector<FrameNode>& nodes, std::size_t index, uint32_t frame_base,
                                          uint32_t client_bits) {
  const FrameNode& node = nodes[index];
  if (!node.children_read) return std::nullopt;
  for (std::size_t k = node.child_count; k-- > 0;) {
    const FrameNode& child = nodes[node.first_child + k];
    if ((child.window & client_bits) != frame_base) return child.window;
    if (auto found = foreign_below(nodes, node.first_child + k, frame_base, client_bits)) return found;
  }
  return std::nullopt;
}

}  // namespace

void ask_frame_nodes(XcbScan& scan, std::vector<FrameNode>& nodes, std::size_t first) {
  const XcbSession& s = scan.session();
  for (std::size_t i = first; i < nodes.size(); ++i) {
    FrameNode& node = nodes[i];
    // A top-level window may be a client or a frame; inside a frame, the
    // maker tells which (see the header).
    const bool frame_part = node.depth > 0 && (node.window & s.client_bits()) == node.frame_base;
    node.state_asked = node.depth == 0 || !frame_part;
    if (node.state_asked) {
      node.wm_state = request_property(scan, node.window, s.atom(XAtom::WmState), s.atom(XAtom::WmState), 1);
    }
    node.tree_asked = node.depth < kMaxFrameDepth && (node.depth == 0 || frame_part);
    if (node.tree_asked) node.tree = scan.sent(xcb_query_tree(scan.connection(), node.window));
  }
}

void read_frame_nodes(XcbScan& scan, std::vector<FrameNode>& nodes, std::size_t first, std::size_t end,
                      const std::vector<bool>* descend) {
  const xcb_atom_t wm_state = scan.session().atom(XAtom::WmState);
  const uint32_t client_bits = scan.session().client_bits();
  for (std::size_t i = first; i < end; ++i) {
    if (nodes[i].state_asked) {
      ReplyPtr<xcb_get_property_reply_t> state = scan.reply<xcb_get_property_reply_t>(nodes[i].wm_state);
      nodes[i].is_client = managed_state(state.get(), wm_state);
    }
    if (!nodes[i].tree_asked) continue;
    ReplyPtr<xcb_query_tree_reply_t> tree = scan.reply<xcb_query_tree_reply_t>(nodes[i].tree);
    const bool wanted = descend == nullptr || (*descend)[i - first];
    if (!tree || nodes[i].is_client || !wanted) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(xcb_query_tree_children_length(tree.get()), 0)),
                              kMaxFrameNodes - std::min(kMaxFrameNodes, nodes.size()));
    nodes[i].children_read = true;
    nodes[i].first_child = nodes.size();
    nodes[i].child_count = count;
    const int depth = nodes[i].depth + 1;
    const uint32_t frame_base = nodes[i].depth == 0 ? nodes[i].window & client_bits : nodes[i].frame_base;
    // Beyond the cap the topmost children are the ones kept.
    const int total = xcb_query_tree_children_length(tree.get());
    for (std::size_t k = 0; k < count; ++k) {
      FrameNode child{children[static_cast<std::size_t>(total) - count + k], depth};
      child.frame_base = frame_base;
      nodes.push_back(child);
    }
  }
}

void read_frame_levels(XcbScan& scan, std::vector<FrameNode>& nodes, std::size_t level_start) {
  while (level_start < nodes.size() && !scan.out_of_time()) {
    const std::size_t level_end = nodes.size();
    ask_frame_nodes(scan, nodes, level_start);
    read_frame_nodes(scan, nodes, level_start, level_end, nullptr);
    level_start = level_end;
  }
}

std::optional<xcb_window_t> client_inside(const std::vector<FrameNode>& nodes, std::size_t index,
                                          uint32_t client_bits) {
  if (auto client = client_below(nodes, index)) return client;
  return foreign_below(nodes, index, nodes[index].window & client_bits, client_bits);
}

}  // namespace kestrova::linux_platform
