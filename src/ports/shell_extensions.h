#pragma once
// GNOME Shell's settings for code it runs inside the compositor: the user's
// extensions and Looking Glass (its JavaScript console). Whatever runs there
// can draw over the test window or make it translucent without any client
// of its own. Implementations may be called from several threads at once.

#include <optional>
#include <string>
#include <vector>

namespace kestrova::ports {

struct ShellExtensionSettings {
  // Enabled extensions (org.gnome.shell enabled-extensions) that the
  // administrator did not install: not in a system extensions folder.
  std::vector<std::string> user_extensions;
  // disable-user-extensions, and whether the user can change it (false: a
  // system lock of the administrator's holds it).
  bool user_extensions_disabled = false;
  bool user_extensions_writable = true;
  // development-tools (Alt+F2 "lg", the shell's Eval), and whether the user
  // can change it.
  bool development_tools = true;
  bool development_tools_writable = true;

  bool operator==(const ShellExtensionSettings&) const = default;
};

class ShellExtensions {
 public:
  virtual ~ShellExtensions() = default;

  // Nothing when GNOME Shell's settings are not installed.
  virtual std::optional<ShellExtensionSettings> settings() const = 0;
};

}  // namespace kestrova::ports
