#pragma once
// The Linux implementations of the platform's ports (ports::Platform), made
// once by the composition root and kept for the life of the process (closing
// threads use them after the call that started them has returned). The
// display session is the toolkit's (the GTK adapter), so it is handed in.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ports/platform.h"

namespace kestrova::linux_platform {

// The active monitors of the X display as RandR 1.5 reports them (a monitor
// added with `xrandr --setmonitor` counts too), asked over the held display
// connection.
class RandrDisplayCounter final : public ports::DisplayCounter {
 public:
  Result<std::size_t> active_monitors() const override;
};

// The display session as the session's environment describes it
// (XDG_SESSION_TYPE, else whether WAYLAND_DISPLAY is set; XDG_CURRENT_DESKTOP),
// for when the toolkit has no display to ask.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// READ defaults to the process environment.
ports::DisplaySessionInfo session_from_environment(const EnvironmentReader& read = {});

struct LinuxPlatform {
  std::unique_ptr<ports::ProcessTable> processes;
  std::unique_ptr<ports::Workspace> workspace;
  std::unique_ptr<ports::ProcessSignals> signals;
  std::unique_ptr<ports::ProcessCgroups> cgroups;
  std::unique_ptr<ports::DesktopEntries> desktop_entries;
  // Null outside a Wayland session (no WAYLAND_DISPLAY).
  std::unique_ptr<ports::CompositorClients> compositor_clients;
  // The user's PipeWire graph (screen casts and their captures).
  std::unique_ptr<ports::ScreenCaptures> screen_captures;
  // What the session started from definitions only root can write.
  std::unique_ptr<ports::SessionStarts> session_starts;
  std::unique_ptr<ports::SessionBus> session_bus;
  std::unique_ptr<ports::ShellExtensions> shell_extensions;
  // Null where the session has no runtime folder (no sway socket to ask).
  std::unique_ptr<ports::CompositorWindow> compositor_window;
  std::unique_ptr<ports::SystemFacts> system_facts;
  std::unique_ptr<ports::DisplayCounter> displays;
  std::unique_ptr<ports::WindowStack> windows;
  std::unique_ptr<ports::DisplayNesting> display_nesting;
  std::unique_ptr<ports::SecretItems> secrets;
  std::unique_ptr<ports::Mixer> mixer;

  // The bundle the core is handed, over these objects and SESSION.
  ports::Platform platform(const ports::DisplaySession* session = nullptr) const {
    return ports::Platform{.processes = *processes,
                           .workspace = *workspace,
                           .signals = *signals,
                           .cgroups = cgroups.get(),
                           .desktop_entries = desktop_entries.get(),
                           .compositor_clients = compositor_clients.get(),
                           .screen_captures = screen_captures.get(),
                           .session_starts = session_starts.get(),
                           .session_bus = session_bus.get(),
                           .shell_extensions = shell_extensions.get(),
                           .compositor_window = compositor_window.get(),
                           .system_facts = *system_facts,
                           .displays = displays.get(),
                           .windows = windows.get(),
                           .session = session,
                           .display_nesting = display_nesting.get(),
                           .secrets = *secrets,
                           .mixer = *mixer};
  }
};

LinuxPlatform make_linux_platform();

}  // namespace kestrova::linux_platform
