#pragma once
// The desktop as the adapters show it: where a desktop::Snapshot takes its
// facts from (processes, the units the desktop started them in, installed
// applications, windows), and the two ways of acting on it (asking windows
// to close, signals). The objects are owned by the composition root and live
// for the whole process: closing threads keep using them after the call that
// started them returns.

#include "ports/compositor_clients.h"
#include "ports/desktop_entries.h"
#include "ports/process_cgroups.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/screen_captures.h"
#include "ports/workspace.h"

namespace kestrova::ports {

struct Desktop {
  const ProcessTable& processes;
  const Workspace& workspace;
  const ProcessSignals& signals;
  // The units the desktop started applications in, and their desktop
  // entries; null where the system has no such thing (then only windows and
  // the catalogue tell applications).
  const ProcessCgroups* cgroups = nullptr;
  const DesktopEntries* desktop_entries = nullptr;
  // The Wayland compositor's clients; null outside a Wayland session.
  const ports::CompositorClients* compositor_clients = nullptr;
  // The user's media graph, where screen casts and their captures are seen;
  // null where the platform has none (then no capture is seen).
  ScreenCaptures* screen_captures = nullptr;
};

}  // namespace kestrova::ports
