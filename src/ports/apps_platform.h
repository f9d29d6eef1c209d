#pragma once
// The machine access that listing and closing applications needs. The three
// objects are owned by the composition root and live for the whole process:
// closing threads keep using them after the call that started them returns.

#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/workspace.h"

namespace kestrova::apps {

struct AppsPlatform {
  const environment::ProcessTable& processes;
  const Workspace& workspace;
  const ProcessSignals& signals;
};

}  // namespace kestrova::apps
