/*
 * Builds the Linux adapters behind the desktop snapshot and hands them back in one struct that
 * owns them through port pointers. The compositor client adapter is conditional, because it needs
 * a socket path worked out from the session's environment.
 */
#include "adapters/linux/linux_environment.h"

#include <stdlib.h>

#include "adapters/linux/compositor_clients.h"
#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/gio_desktop_entries.h"
#include "adapters/linux/proc_cgroups.h"
#include "adapters/linux/proc_process_signals.h"
#include "adapters/linux/proc_process_table.h"
#include "adapters/linux/randr_displays.h"
#include "adapters/linux/x11_workspace.h"

namespace kestrova::linux_platform {

LinuxEnvironment make_linux_environment() {
  LinuxEnvironment environment;
  environment.processes = std::make_unique<ProcProcessTable>();
  environment.workspace = std::make_unique<X11Workspace>();
  environment.signals = std::make_unique<ProcProcessSignals>();
  environment.system_facts = std::make_unique<DmiSystemFacts>();
  environment.displays = std::make_unique<RandrDisplayCounter>();
  environment.cgroups = std::make_unique<ProcCgroups>();
  environment.desktop_entries = std::make_unique<GioDesktopEntries>();
  const char* wayland_display = ::getenv("WAYLAND_DISPLAY");
  // An unset and an empty WAYLAND_DISPLAY count alike. In both cases, and when no socket path can
  // be made, compositor_clients stays null without an error, and desktop() passes that null on.
  if (wayland_display != nullptr && *wayland_display != '\0') {
    if (Result<std::string> socket = compositor_socket_path(::getenv("XDG_RUNTIME_DIR"), wayland_display)) {
      environment.compositor_clients = std::make_unique<SockDiagCompositorClients>(std::move(*socket));
    }
  }
  return environment;
}

}  // namespace kestrova::linux_platform
