#pragma once
// Which processes are parts of the desktop: what the session itself started
// from a definition only root can write, never what the user runs. The user
// can run any system program, and a system file says nothing of who started
// it or what it was told to show; being a child of a part says nothing
// either (the terminal, the launcher and the file manager are parts whose
// children are the user's programs). What counts:
//  - a process the session's service manager or message bus names as the
//    one it started from a root-owned unit or D-Bus service file
//    (desktop::Snapshot::session_definition, from the adapters);
//  - one of the compositor's own helpers: a program the compositor starts
//    for itself (Xwayland, sway's background and bar), the compositor's own
//    child with a trusted program file of that name.

#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/snapshot.h"

namespace kestrova::running_apps {

// True when PID is a part of the desktop as above. COMPOSITOR: the holder of
// the compositor's listening socket, where there is one.
bool is_session_part(const desktop::Snapshot& snapshot, int32_t pid, std::optional<int32_t> compositor);

// True for the file name of a program a compositor starts for itself.
bool is_compositor_helper(std::string_view program_file_name);

}  // namespace kestrova::running_apps
