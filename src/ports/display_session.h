#pragma once
// The kind of desktop session the application runs in: which display server
// its window is on, and which desktop. What lockdown and the environment
// watch can guarantee depends on both.

#include <string>
#include <string_view>

namespace kestrova::ports {

enum class DisplayServer { X11, Wayland };

// "x11" or "wayland", as pages are told.
constexpr std::string_view display_server_name(DisplayServer server) {
  return server == DisplayServer::Wayland ? "wayland" : "x11";
}

struct DisplaySessionInfo {
  DisplayServer display_server = DisplayServer::X11;
  // The desktop's names, as the session gives them ("GNOME", "KDE",
  // "ubuntu:GNOME"); empty when it does not say.
  std::string desktop;
};

class DisplaySession {
 public:
  virtual ~DisplaySession() = default;
  // Callable from any thread.
  virtual DisplaySessionInfo session() const = 0;
};

}  // namespace kestrova::ports
