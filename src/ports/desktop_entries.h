#pragma once
// The applications installed for the desktop to show (desktop entries), by
// desktop id. Implementations may be called from several threads at once.

#include <optional>
#include <string>
#include <vector>

namespace kestrova::ports {

struct DesktopApp {
  std::string id;    // the desktop id without ".desktop": "org.gnome.TextEditor"
  std::string name;  // the name the desktop shows, localised

  bool operator==(const DesktopApp&) const = default;
};

// A desktop entry of the user's own that asks a desktop service for an
// interface the service keeps for the programs entries name (KDE's
// X-KDE-DBUS-Restricted-Interfaces: KWin's screenshot interface, for one).
struct EntryGrant {
  std::string path;                     // the entry's file
  std::vector<std::string> interfaces;  // as the entry names them

  bool operator==(const EntryGrant&) const = default;
};

class DesktopEntries {
 public:
  virtual ~DesktopEntries() = default;

  // The application installed as ID (without ".desktop"). Nothing when there
  // is none, or when its entry is hidden from the user (NoDisplay, Hidden):
  // helpers and settings panels are no applications of the user's.
  virtual std::optional<DesktopApp> find(const std::string& id) const = 0;

  // The application a desktop entry the administrator installed, and shows,
  // starts as PROGRAM_FILE (a trusted program file's name). Entries of the
  // user's own never answer here.
  virtual std::optional<DesktopApp> system_entry_for_program(const std::string& /*program_file*/) const {
    return std::nullopt;
  }

  // The user's own entries (in the user's applications folder) that name
  // restricted interfaces; empty where there is none or no such folder.
  virtual std::vector<EntryGrant> user_entry_grants() const { return {}; }
};

}  // namespace kestrova::ports
