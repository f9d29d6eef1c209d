#pragma once
// The user's regular applications on an X11 desktop: the window manager's
// clients as the window tree shows them (x11_frame_tree.h; the manager's
// _NET_CLIENT_LIST may add to them, never hide one) of normal type that show
// in the task bar, grouped by owning process. Calls use the held display
// connection, which any thread may use, and wait for it no longer than
// kScanDeadline: a display that stops answering yields what came before.

#include "ports/workspace.h"

namespace kestrova::linux_platform {

class X11Workspace final : public ports::Workspace {
 public:
  std::vector<ports::WorkspaceApp> regular_apps() const override;
  bool request_close_windows(int32_t pid) const override;
  // The X-Resource extension's local-client pids (the server reads them off
  // each connection's socket when it is made).
  std::optional<std::vector<int32_t>> client_pids() const override;
};

}  // namespace kestrova::linux_platform
