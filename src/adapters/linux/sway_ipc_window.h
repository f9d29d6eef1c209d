#pragma once
// The application's window as sway holds it, asked over sway's IPC socket
// (get_tree), and put back (run_command). The socket is found from the
// compositor's process id ($XDG_RUNTIME_DIR/sway-ipc.UID.PID.sock, where
// sway makes it) and must be held by that very process (SO_PEERCRED): the
// user's SWAYSOCK, or a socket of the user's with that name, could answer
// anything.

#include <string>

#include "ports/compositor_window.h"

namespace kestrova::linux_platform {

class SwayIpcWindow final : public ports::CompositorWindow {
 public:
  // RUNTIME_DIR: $XDG_RUNTIME_DIR.
  explicit SwayIpcWindow(std::string runtime_dir) : runtime_dir_(std::move(runtime_dir)) {}

  Result<std::optional<ports::CompositorWindowState>> window_of(int32_t compositor_pid, int32_t own_pid) const override;
  Status restore_window(int32_t compositor_pid, int32_t own_pid) const override;
  Status make_opaque(int32_t compositor_pid, int32_t own_pid) const override;

 private:
  std::string runtime_dir_;
};

// The window of OWN_PID in a sway get_tree answer (the largest one, where it
// has several), or nothing when the tree holds none; an error when TREE is
// no tree.
Result<std::optional<ports::CompositorWindowState>> window_in_sway_tree(std::string_view tree, int32_t own_pid);

}  // namespace kestrova::linux_platform
