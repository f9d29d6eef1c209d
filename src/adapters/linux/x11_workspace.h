#pragma once
// The user's regular applications on an X11 desktop: clients of the window
// manager's client list (_NET_CLIENT_LIST) of normal type that show in the
// task bar, grouped by owning process. Calls use the held display connection,
// which any thread may use.

#include "ports/workspace.h"

namespace kestrova::linux_platform {

class X11Workspace final : public ports::Workspace {
 public:
  std::vector<ports::WorkspaceApp> regular_apps() const override;
  bool request_close_windows(int32_t pid) const override;
};

}  // namespace kestrova::linux_platform
