#pragma once
// The Linux implementations of the environment checks' machine access, made
// once by the composition root and kept for the life of the process (closing
// threads use them after the call that started them has returned).

#include <memory>

#include "ports/apps_platform.h"
#include "ports/compositor_clients.h"
#include "ports/desktop_entries.h"
#include "ports/display_counter.h"
#include "ports/process_cgroups.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/system_facts.h"
#include "ports/workspace.h"

namespace kestrova::linux_platform {

struct LinuxEnvironment {
  std::unique_ptr<environment::ProcessTable> processes;
  std::unique_ptr<apps::Workspace> workspace;
  std::unique_ptr<apps::ProcessSignals> signals;
  std::unique_ptr<environment::SystemFacts> system_facts;
  std::unique_ptr<environment::DisplayCounter> displays;
  std::unique_ptr<apps::ProcessCgroups> cgroups;
  std::unique_ptr<apps::DesktopEntries> desktop_entries;
  // Null outside a Wayland session (no WAYLAND_DISPLAY).
  std::unique_ptr<ports::CompositorClients> compositor_clients;

  apps::AppsPlatform apps_platform() const {
    return apps::AppsPlatform{
        *processes, *workspace, *signals, cgroups.get(), desktop_entries.get(), compositor_clients.get()};
  }
};

LinuxEnvironment make_linux_environment();

}  // namespace kestrova::linux_platform
