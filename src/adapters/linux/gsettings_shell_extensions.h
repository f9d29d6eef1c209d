#pragma once
// GNOME Shell's extension settings through GSettings (dconf): the values the
// shell reads and whether a system lock of the administrator's holds them
// (g_settings_is_writable false).

#include "ports/shell_extensions.h"

namespace kestrova::linux_platform {

class GsettingsShellExtensions final : public ports::ShellExtensions {
 public:
  std::optional<ports::ShellExtensionSettings> settings() const override;
};

}  // namespace kestrova::linux_platform
