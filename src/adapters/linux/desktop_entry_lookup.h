#pragma once
// Finds the installed desktop entry (.desktop file) of a window's program, to
// show the application's own name and use its id as the application id.

#include <optional>
#include <string>
#include <vector>

#include "ports/desktop_entries.h"

namespace kestrova::linux_platform {

struct DesktopEntry {
  std::string id;    // the desktop id without ".desktop", e.g. "org.gnome.TextEditor"
  std::string name;  // the entry's Name, localised
};

struct WindowIdentity {
  std::optional<std::string> gtk_application_id;  // _GTK_APPLICATION_ID
  std::optional<std::string> wm_class;            // WM_CLASS class part
  std::optional<std::string> wm_instance;         // WM_CLASS instance part
};

// The entry a desktop entry in a system applications folder gives the
// trusted program file PROGRAM_FILE_NAME (a file name as the program-file
// rule gives it), when that entry is shown (not NoDisplay, not Hidden). Only
// entries the administrator installed count: root-owned files in root-owned
// folders of /usr, read directly (an entry of the user's with the same id
// does not shadow them), each Exec program found in the system's own
// folders, not through the user's PATH. Safe to call from any thread.
std::optional<DesktopEntry> find_system_entry_for_program(const std::string& program_file_name);

// Tried in order: the GTK application id, the window class as given and in
// lower case, the instance name, then entries whose StartupWMClass equals the
// window class. Safe to call from any thread.
std::optional<DesktopEntry> find_desktop_entry(const WindowIdentity& window);

// The entry installed as ID (without ".desktop") when the desktop shows it to
// the user: not when it is NoDisplay or Hidden. Safe to call from any thread.
std::optional<DesktopEntry> find_shown_desktop_entry(const std::string& id);

// Installed applications by desktop id, through GIO's desktop entries (the
// XDG data folders, flatpak's and snap's exports included where they are on
// XDG_DATA_DIRS).
class GioDesktopEntries final : public ports::DesktopEntries {
 public:
  std::optional<ports::DesktopApp> find(const std::string& id) const override;
  std::optional<ports::DesktopApp> system_entry_for_program(const std::string& program_file) const override;
  std::vector<ports::EntryGrant> user_entry_grants() const override;
};

}  // namespace kestrova::linux_platform
