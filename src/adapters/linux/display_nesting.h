#pragma once
// Whether the compositor or X server the application is connected to is
// itself a client of another display server, read from the kernel's socket
// list (unix_sockets.h) and never from what any program says:
//  - the display server is the process holding its listening socket (the
//    compositor's WAYLAND_DISPLAY socket, the X server's /tmp/.X11-unix/XN);
//  - each connection it holds as a client names, at its peer, the server it
//    is connected to: a Wayland compositor's socket (a path with the lock
//    file libwayland keeps beside it, or named wayland-*) or an X display;
//  - a socket pair to a process holding a Wayland compositor's socket is a
//    connection to that compositor too (WAYLAND_SOCKET).
// What a compositor runs for itself is no nesting: its own Xwayland (the X
// server whose listening socket the compositor holds, or its child) is told
// by that, and an X server that is a compositor's own Xwayland is as nested
// as that compositor is. A display server of another account (the system's
// X server) cannot be looked into and counts as not nested.

#include <optional>
#include <string>

#include "ports/display_nesting.h"

namespace kestrova::linux_platform {

// The local X display DISPLAY names (":3", ":3.0", "unix:3"); nothing for
// another host's or none.
std::optional<int> local_x_display(const char* display);

class SockDiagDisplayNesting final : public ports::DisplayNesting {
 public:
  // WAYLAND_SOCKET: the compositor's socket path (nothing outside a Wayland
  // session); X_DISPLAY: the local X display (nothing when there is none).
  SockDiagDisplayNesting(std::optional<std::string> wayland_socket, std::optional<int> x_display,
                         std::string proc_root = "/proc");

  Result<std::optional<ports::NestedDisplay>> nested_in(ports::DisplayServer server) const override;

 private:
  std::optional<std::string> wayland_socket_;
  std::optional<int> x_display_;
  std::string proc_root_;
};

}  // namespace kestrova::linux_platform
