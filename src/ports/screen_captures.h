#pragma once
// Who is looking at the screen: the user's media graph as the checks need it
// to tell screen casts and their captures. On Wayland every program that
// records the screen gets its frames through the user's PipeWire: the
// compositor (or a desktop-portal backend) offers a video source node, and
// the capturing program's node is linked to it. The picture holds the nodes
// (their media class and owning client), the clients (the process id the
// media server read from the connection's credentials) and the links.
//
// The picture is kept current by the platform's own events; reading it is a
// copy under a short lock, so a watch pass costs no round trip. May be used
// from several threads at once.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kestrova::ports {

struct MediaNode {
  uint32_t id = 0;
  uint32_t client = 0;      // the client that made it; 0 when the server did
  std::string media_class;  // "Video/Source", "Audio/Sink", …

  bool operator==(const MediaNode&) const = default;
};

struct MediaClient {
  uint32_t id = 0;
  // The process at the other end of the client's connection, as the server
  // read it from the socket's credentials. Never a value the client chose
  // (such as a process id it announces about itself); nothing when the
  // server could not tell.
  std::optional<int32_t> pid;

  bool operator==(const MediaClient&) const = default;
};

// Media flows from the output node to the input node.
struct MediaLink {
  uint32_t id = 0;
  uint32_t output_node = 0;
  uint32_t input_node = 0;

  bool operator==(const MediaLink&) const = default;
};

struct MediaGraph {
  // False when the user has no media server this edition can read (then
  // the lists are empty and nothing can be told about screen casts).
  bool available = false;
  std::vector<MediaNode> nodes;      // by id
  std::vector<MediaClient> clients;  // by id
  std::vector<MediaLink> links;      // by id
};

class ScreenCaptures {
 public:
  virtual ~ScreenCaptures() = default;

  // A copy of the picture as it stands.
  virtual MediaGraph graph() const = 0;

  // LISTENER is called, on a thread of the implementation, whenever a node,
  // client or link comes or goes, or the media server is found or lost.
  // It must return quickly and must not call back into this object; one
  // listener at a time (an empty one removes it).
  virtual void set_listener(std::function<void()> listener) = 0;

  // Cuts link ID, so the frames stop flowing to its input node; the way to
  // end a capture whose program may not be closed. Answers once the server
  // has acted on it: success when the link is gone (also when it was gone
  // already), an error when it is still there or the server cannot be
  // reached.
  virtual Status remove_link(uint32_t id) = 0;
};

}  // namespace kestrova::ports
