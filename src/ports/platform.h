#pragma once
// Everything a platform provides to the core, in one bundle: the desktop a
// desktop::Snapshot is filled from and acted on, the machine and its
// session, and the user's stores. The composition root builds the platform's
// implementations and this bundle once, and hands the bundle down; a new
// platform implements the interfaces named here (HACKING.md lists them with
// the system calls each maps to). The web-view shell is the other half of a
// platform and has ports of its own (ports/webview).
//
// The objects live for the whole process: closing threads and the watch keep
// using them after the call that started them has returned. A null pointer
// means the platform has no such thing; its comment says what the core does
// then.

#include "ports/compositor_clients.h"
#include "ports/compositor_window.h"
#include "ports/desktop_entries.h"
#include "ports/display_counter.h"
#include "ports/display_nesting.h"
#include "ports/display_session.h"
#include "ports/mixer.h"
#include "ports/process_cgroups.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/screen_captures.h"
#include "ports/secret_items.h"
#include "ports/session_bus.h"
#include "ports/session_starts.h"
#include "ports/shell_extensions.h"
#include "ports/system_facts.h"
#include "ports/window_stack.h"
#include "ports/workspace.h"

namespace kestrova::ports {

struct Platform {
  // The desktop: processes, the applications with windows, and the two ways
  // of acting on them (asking windows to close, signals).
  const ProcessTable& processes;
  const Workspace& workspace;
  const ProcessSignals& signals;
  // The units the desktop started applications in, and their desktop
  // entries; null where the system has no such thing (then only windows and
  // the catalogue tell applications).
  const ProcessCgroups* cgroups = nullptr;
  const DesktopEntries* desktop_entries = nullptr;
  // The Wayland compositor's clients; null outside a Wayland session.
  const CompositorClients* compositor_clients = nullptr;
  // The user's media graph, where screen casts and their captures are seen;
  // null where the platform has none (then no capture is seen).
  ScreenCaptures* screen_captures = nullptr;
  // What the session started from definitions only root can write; null
  // where that cannot be asked (then nothing is a part of the desktop but
  // the compositor and its own helpers).
  const SessionStarts* session_starts = nullptr;
  // The session bus's name owners (who may use the desktop's screenshot
  // services); null: none are looked at.
  const SessionBus* session_bus = nullptr;
  // Code the compositor runs for the user: GNOME Shell's extension settings
  // (null: not checked), and the application's window as the compositor
  // holds it (null: only what the display server shows is checked).
  const ShellExtensions* shell_extensions = nullptr;
  const CompositorWindow* compositor_window = nullptr;

  // The machine and its session.
  const SystemFacts& system_facts;           // the virtual-machine check, the debugger policy
  const DisplayCounter* displays = nullptr;  // null: no display server (one display)
  const WindowStack* windows = nullptr;      // null: no overlay check
  const DisplaySession* session = nullptr;   // null: X11
  // Whether the session's display server is shown inside another display;
  // null: never told.
  const DisplayNesting* display_nesting = nullptr;

  // The user's stores.
  SecretItems& secrets;
  Mixer& mixer;
};

}  // namespace kestrova::ports
