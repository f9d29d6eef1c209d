#pragma once
// The applications installed for the desktop to show (desktop entries), by
// desktop id. Implementations may be called from several threads at once.

#include <optional>
#include <string>

namespace kestrova::ports {

struct DesktopApp {
  std::string id;    // the desktop id without ".desktop": "org.gnome.TextEditor"
  std::string name;  // the name the desktop shows, localised

  bool operator==(const DesktopApp&) const = default;
};

class DesktopEntries {
 public:
  virtual ~DesktopEntries() = default;

  // The application installed as ID (without ".desktop"). Nothing when there
  // is none, or when its entry is hidden from the user (NoDisplay, Hidden):
  // helpers and settings panels are no applications of the user's.
  virtual std::optional<DesktopApp> find(const std::string& id) const = 0;
};

}  // namespace kestrova::ports
