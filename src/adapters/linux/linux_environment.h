#pragma once
// The Linux implementations of the machine access of the desktop snapshot
// and the environment checks, made once by the composition root and kept for the life of the process (closing
// threads use them after the call that started them has returned).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ports/compositor_clients.h"
#include "ports/desktop.h"
#include "ports/desktop_entries.h"
#include "ports/display_counter.h"
#include "ports/display_session.h"
#include "ports/process_cgroups.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/screen_captures.h"
#include "ports/system_facts.h"
#include "ports/workspace.h"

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

struct LinuxEnvironment {
  std::unique_ptr<ports::ProcessTable> processes;
  std::unique_ptr<ports::Workspace> workspace;
  std::unique_ptr<ports::ProcessSignals> signals;
  std::unique_ptr<ports::SystemFacts> system_facts;
  std::unique_ptr<ports::DisplayCounter> displays;
  std::unique_ptr<ports::ProcessCgroups> cgroups;
  std::unique_ptr<ports::DesktopEntries> desktop_entries;
  // Null outside a Wayland session (no WAYLAND_DISPLAY).
  std::unique_ptr<ports::CompositorClients> compositor_clients;
  // The user's PipeWire graph (screen casts and their captures).
  std::unique_ptr<ports::ScreenCaptures> screen_captures;

  ports::Desktop desktop() const {
    return ports::Desktop{
        *processes,           *workspace, *signals, cgroups.get(), desktop_entries.get(), compositor_clients.get(),
        screen_captures.get()};
  }
};

LinuxEnvironment make_linux_environment();

}  // namespace kestrova::linux_platform
