/*
 * Assembles the owning bundle of Linux adapters, and implements the X monitor count and the
 * reading of the display session from environment variables. Adapters that depend on the session
 * are chosen here from XDG_RUNTIME_DIR and WAYLAND_DISPLAY, so those variables must be in place
 * before the bundle is made. A missing compositor leaves null pointers rather than failing the
 * whole construction.
 */
#include "adapters/linux/linux_platform.h"

#include "adapters/linux/pipewire_screen_captures.h"

#include <xcb/randr.h>

#include <cstdlib>

#include "adapters/linux/desktop_entry_lookup.h"
#include "adapters/linux/display_nesting.h"
#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/gdbus_session_bus.h"
#include "adapters/linux/gsettings_shell_extensions.h"
#include "adapters/linux/overlay_window_stack.h"
#include "adapters/linux/proc_cgroups.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/pulse_mixer.h"
#include "adapters/linux/secret_service_items.h"
#include "adapters/linux/session_bus_starts.h"
#include "adapters/linux/sock_diag_compositor_clients.h"
#include "adapters/linux/sway_ipc_window.h"
#include "adapters/linux/x11_workspace.h"
#include "adapters/linux/xcb_scan.h"
#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {

LinuxPlatform make_linux_platform() {
  LinuxPlatform platform;
  platform.processes = std::make_unique<ProcProcessTable>();
  platform.workspace = std::make_unique<X11Workspace>();
  platform.signals = std::make_unique<ProcProcessSignals>();
  platform.system_facts = std::make_unique<DmiSystemFacts>();
  platform.displays = std::make_unique<RandrDisplayCounter>();
  platform.cgroups = std::make_unique<ProcCgroups>();
  platform.desktop_entries = std::make_unique<GioDesktopEntries>();
  // Outside a Wayland session there is no compositor socket, and so no
  // compositor clients.
  if (Result<std::string> socket =
          compositor_socket_path(std::getenv("XDG_RUNTIME_DIR"), std::getenv("WAYLAND_DISPLAY"))) {
    platform.compositor_clients = std::make_unique<SockDiagCompositorClients>(std::move(*socket));
  }
  platform.screen_captures = std::make_unique<PipeWireScreenCaptures>();
  platform.session_bus = std::make_unique<GdbusSessionBus>();
  platform.shell_extensions = std::make_unique<GsettingsShellExtensions>();
  // A compositor socket path stands for a Wayland session here, so this has to come after
  // compositor_clients is set. A runtime folder that is unset, empty or relative leaves
  // compositor_window null.
  if (platform.compositor_clients) {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir != nullptr && *runtime_dir == '/') {
      platform.compositor_window = std::make_unique<SwayIpcWindow>(runtime_dir);
    }
  }
  platform.windows = std::make_unique<OverlayWindowStack>();
  platform.secrets = make_secret_service_items();
  platform.mixer = make_pulse_mixer();
  platform.session_starts = std::make_unique<SessionBusStarts>();
  // The path is worked out again because the first one was moved into the compositor clients.
  // Without a path this stays nullopt, and the nesting check is still created.
  std::optional<std::string> compositor_socket;
  if (Result<std::string> socket =
          compositor_socket_path(std::getenv("XDG_RUNTIME_DIR"), std::getenv("WAYLAND_DISPLAY"))) {
    compositor_socket = std::move(*socket);
  }
  platform.display_nesting =
      std::make_unique<SockDiagDisplayNesting>(std::move(compositor_socket), local_x_display(std::getenv("DISPLAY")));
  return platform;
}

Result<std::size_t> RandrDisplayCounter::active_monitors() const {
  // Holding the shared pointer keeps the session alive until the reply has been counted.
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return error("no X display");
  if (!session->has_randr_monitors()) return error("the X display has no RandR 1.5 or later");
  XcbScan scan(*session);
  // The final 1 asks the server for active monitors only.
  ReplyPtr<xcb_randr_get_monitors_reply_t> monitors = scan.reply<xcb_randr_get_monitors_reply_t>(
      scan.sent(xcb_randr_get_monitors(scan.connection(), session->root(), 1)));
  // Tested before the null check, since a reply that did not come in time would otherwise be
  // reported as a failed query.
  if (scan.out_of_time()) return error("the X display does not answer");
  if (!monitors) return error("the monitor query failed");
  return static_cast<std::size_t>(xcb_randr_get_monitors_monitors_length(monitors.get()));
}

ports::DisplaySessionInfo session_from_environment(const EnvironmentReader& read) {
  // An empty function tests false, which selects the process environment. Unset gives nullopt, but
  // value_or below treats it like an empty value.
  const EnvironmentReader get = read ? read : [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  ports::DisplaySessionInfo info;
  // The match is exact. Any other type, such as "tty", is decided by WAYLAND_DISPLAY: "wayland-0"
  // gives Wayland, unset or empty gives X11.
  const std::string type = get("XDG_SESSION_TYPE").value_or("");
  if (type == "wayland") {
    info.display_server = ports::DisplayServer::Wayland;
  } else if (type == "x11") {
    info.display_server = ports::DisplayServer::X11;
  } else {
    const std::string socket = get("WAYLAND_DISPLAY").value_or("");
    info.display_server = socket.empty() ? ports::DisplayServer::X11 : ports::DisplayServer::Wayland;
  }
  // Kept whole, so a list such as "ubuntu:GNOME" is not split.
  info.desktop = get("XDG_CURRENT_DESKTOP").value_or("");
  return info;
}

}  // namespace kestrova::linux_platform
