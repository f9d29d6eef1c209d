#pragma once
// Installed applications by desktop id, through GIO's desktop entries (the
// XDG data folders, flatpak's and snap's exports included where they are on
// XDG_DATA_DIRS).

#include "ports/desktop_entries.h"

namespace kestrova::linux_platform {

class GioDesktopEntries final : public ports::DesktopEntries {
 public:
  std::optional<ports::DesktopApp> find(const std::string& id) const override;
};

}  // namespace kestrova::linux_platform
