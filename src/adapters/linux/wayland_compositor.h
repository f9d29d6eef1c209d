#pragma once
// Which process is the Wayland compositor: the one holding the listening
// socket that WAYLAND_DISPLAY names (in XDG_RUNTIME_DIR, or an absolute
// path). Read from the kernel's list of Unix sockets (PROC_ROOT/net/unix) and
// the processes' descriptors (PROC_ROOT/PID/fd), so no program's word is
// taken for it. Only processes this user may look into are found; the
// compositor of the user's own session always is.

#include <cstdint>
#include <optional>
#include <string>

namespace kestrova::linux_platform {

// The compositor's socket file; nothing outside a Wayland session.
std::optional<std::string> wayland_socket_path(const char* runtime_dir, const char* wayland_display);

// The process holding the listening socket bound at SOCKET_PATH.
std::optional<int32_t> wayland_compositor_pid(const std::string& proc_root, const std::string& socket_path);

}  // namespace kestrova::linux_platform
