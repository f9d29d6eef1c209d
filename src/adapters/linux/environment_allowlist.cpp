#include "adapters/linux/environment_allowlist.h"

#include <array>

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

// Kept whatever their value (the README's table says why each is needed):
constexpr std::array kKeptNames = {
    // The display: X11 (Xwayland on Wayland) and Wayland.
    "DISPLAY"sv,
    "XAUTHORITY"sv,
    "WAYLAND_DISPLAY"sv,
    // The login session: its runtime folder (the Wayland, PipeWire and
    // PulseAudio sockets), its kind and desktop, the session bus (single
    // instance, Secret Service, portals).
    "XDG_RUNTIME_DIR"sv,
    "XDG_SESSION_TYPE"sv,
    "XDG_CURRENT_DESKTOP"sv,
    "XDG_SESSION_DESKTOP"sv,
    "XDG_SESSION_CLASS"sv,
    "XDG_SESSION_ID"sv,
    "XDG_SEAT"sv,
    "XDG_VTNR"sv,
    "DESKTOP_SESSION"sv,
    "DBUS_SESSION_BUS_ADDRESS"sv,
    // The launcher's token that lets the new window take the focus
    // (startup notification on X11, xdg-activation on Wayland).
    "DESKTOP_STARTUP_ID"sv,
    "XDG_ACTIVATION_TOKEN"sv,
    // Who the user is and where the user's and the system's files are (web
    // data, desktop entries, link handlers): the user can write those files
    // anyway, and code is never loaded from them.
    "HOME"sv,
    "USER"sv,
    "LOGNAME"sv,
    "XDG_CONFIG_HOME"sv,
    "XDG_DATA_HOME"sv,
    "XDG_CACHE_HOME"sv,
    "XDG_STATE_HOME"sv,
    "XDG_CONFIG_DIRS"sv,
    "XDG_DATA_DIRS"sv,
    // Where the programs the desktop starts for an outside link are found:
    // they run outside this process.
    "PATH"sv,
    "TZ"sv,
    // Accessibility: the accessibility bus, the switch that turns the bridge
    // off, and scaling for users who need larger text.
    "AT_SPI_BUS_ADDRESS"sv,
    "NO_AT_BRIDGE"sv,
    "GTK_A11Y"sv,
    "GDK_SCALE"sv,
    "GDK_DPI_SCALE"sv,
    // Switches that turn one of WebKit's renderers off, for machines whose
    // graphics driver draws nothing with it (a blank window otherwise).
    "WEBKIT_DISABLE_DMABUF_RENDERER"sv,
    "WEBKIT_DISABLE_COMPOSITING_MODE"sv,
    // Ours: what the previous start dropped.
    kCleanStartMarker,
};

// Kept only when the value names no file (a locale or input-method name, not
// a path to one): the value picks among what the system installed.
constexpr std::array kNameValued = {
    "LANG"sv,
    "LANGUAGE"sv,
    "GTK_IM_MODULE"sv,
    "XMODIFIERS"sv,
};

}  // namespace

bool environment_entry_kept(std::string_view entry, bool test_hooks) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view name = entry.substr(0, equals);
  const std::string_view value = entry.substr(equals + 1);
  for (std::string_view kept : kKeptNames) {
    if (name == kept) return true;
  }
  const bool names_a_file = value.find('/') != std::string_view::npos;
  for (std::string_view kept : kNameValued) {
    if (name == kept) return !names_a_file;
  }
  // LC_ALL, LC_CTYPE, LC_MESSAGES ...: locale names.
  if (name.starts_with("LC_"sv)) return !names_a_file;
  // The local test site and its certificate, in test builds only.
  return test_hooks && name.starts_with("KESTROVA_TEST_"sv);
}

}  // namespace kestrova::linux_platform
