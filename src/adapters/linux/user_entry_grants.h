#pragma once
// The user's own desktop entries that ask a desktop service for a restricted
// interface (X-KDE-DBUS-Restricted-Interfaces: KWin opens its screenshot
// interface to the program such an entry starts, and reads entries from the
// user's applications folder as from the system's).

#include <string>
#include <vector>

#include "ports/desktop_entries.h"

namespace kestrova::linux_platform {

// Under APPLICATIONS_FOLDER (the user's, $XDG_DATA_HOME/applications) and its
// subfolders. Safe to call from any thread.
std::vector<ports::EntryGrant> find_user_entry_grants(const std::string& applications_folder);

}  // namespace kestrova::linux_platform
