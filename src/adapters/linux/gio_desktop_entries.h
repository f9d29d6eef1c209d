#pragma once
// Installed applications by desktop id, through GIO's desktop entries (the
// XDG data folders, flatpak's and snap's exports included where they are on
// XDG_DATA_DIRS).

#include "ports/desktop_entries.h"

namespace kestrova::linux_platform {

class GioDesktopEntries final : public apps::DesktopEntries {
 public:
  std::optional<apps::DesktopApp> find(const std::string& id) const override;
  std::optional<apps::DesktopApp> system_entry_for_program(const std::string& program_file) const override;
};

}  // namespace kestrova::linux_platform
