#pragma once
// The programs connected to the Wayland compositor. Every Wayland client, with
// or without a window, a unit or a desktop entry, holds a connection to the
// compositor's socket, so this is where the programs on a Wayland desktop are
// learnt from without asking the compositor anything. Implementations read
// the live system and may be called from several threads at once.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kestrova::ports {

// A process as one reading of the process table saw it: the id and the start
// time together tell it apart from a later process given the same id.
struct ProcessIdentity {
  int32_t pid = 0;
  uint64_t start_time = 0;  // clock ticks after boot

  bool operator==(const ProcessIdentity&) const = default;
};

struct CompositorConnections {
  // The process holding the compositor's listening socket; nothing when it
  // is not among the processes asked about or cannot be read.
  std::optional<int32_t> compositor;
  // Each process holding the client end of a connection, once, ascending.
  std::vector<int32_t> clients;
  // Connections whose client end no readable process holds (another user's
  // process, or one that is starting or ending).
  std::size_t unmapped = 0;

  bool operator==(const CompositorConnections&) const = default;
};

// How check_x_display's refusal begins: the site is shown the rest.
inline constexpr std::string_view kXDisplayPrefix = "x-display: ";

class CompositorClients {
 public:
  virtual ~CompositorClients() = default;

  // The connections to the compositor now, their client ends told among
  // PROCESSES (one reading of the process table). An error when there is no
  // compositor socket or the system will not list connections.
  virtual Result<CompositorConnections> connections(std::span<const ProcessIdentity> processes) const = 0;

  // Whether the X server this application reads X11 clients from is the
  // compositor's own (its Xwayland): a user's own X server named in DISPLAY
  // would show the checks a desktop of its choosing. An error saying which
  // server it is otherwise; success when no X display is in use.
  virtual Status check_x_display() const { return ok_status(); }
};

}  // namespace kestrova::ports
