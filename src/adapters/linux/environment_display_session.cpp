/*
 * Fills in the session's display server and desktop from environment variables, read through the
 * caller's function or, without one, through getenv.
 */
#include "adapters/linux/environment_display_session.h"

#include <cstdlib>

namespace kestrova::linux_platform {

ports::DisplaySessionInfo session_from_environment(const EnvironmentReader& read) {
  // An empty function would throw when called, hence the fallback.
  const EnvironmentReader get = read ? read : [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  ports::DisplaySessionInfo info;
  const std::string type = get("XDG_SESSION_TYPE").value_or("");
  if (type == "wayland") {
    info.display_server = ports::DisplayServer::Wayland;
  } else if (type == "x11") {
    info.display_server = ports::DisplayServer::X11;
  } else {
    // Reached for an unset type or another one such as "tty"; an empty WAYLAND_DISPLAY counts as
    // unset, giving X11.
    const std::string socket = get("WAYLAND_DISPLAY").value_or("");
    info.display_server = socket.empty() ? ports::DisplayServer::X11 : ports::DisplayServer::Wayland;
  }
  info.desktop = get("XDG_CURRENT_DESKTOP").value_or("");
  return info;
}

}  // namespace kestrova::linux_platform
