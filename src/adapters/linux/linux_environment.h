#pragma once
// The Linux implementations of the environment checks' machine access, made
// once by the composition root and kept for the life of the process (closing
// threads use them after the call that started them has returned).

#include <memory>

#include "ports/desktop.h"
#include "ports/desktop_entries.h"
#include "ports/display_counter.h"
#include "ports/process_cgroups.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/system_facts.h"
#include "ports/workspace.h"

namespace kestrova::linux_platform {

struct LinuxEnvironment {
  std::unique_ptr<ports::ProcessTable> processes;
  std::unique_ptr<ports::Workspace> workspace;
  std::unique_ptr<ports::ProcessSignals> signals;
  std::unique_ptr<ports::SystemFacts> system_facts;
  std::unique_ptr<ports::DisplayCounter> displays;
  std::unique_ptr<ports::ProcessCgroups> cgroups;
  std::unique_ptr<ports::DesktopEntries> desktop_entries;

  ports::Desktop desktop() const {
    return ports::Desktop{*processes, *workspace, *signals, cgroups.get(), desktop_entries.get()};
  }
};

LinuxEnvironment make_linux_environment();

}  // namespace kestrova::linux_platform
