#pragma once
// Which program files are assistive tools (screen readers, magnifiers,
// on-screen keyboards), told only from what the administrator installed:
// desktop entries in the system's applications folders whose categories
// include Accessibility, and the protected tools at the paths their
// packages install them (Orca has no such entry, only an autostart entry
// that names no category).

#include <optional>
#include <string>

namespace kestrova::linux_platform {

// The name users know the assistive tool installed as PATH by (its entry's
// Name, localised), when PATH (a full path without links) is one: a file
// the program-file rule vouches for, named by a root-owned entry as above.
// Nothing otherwise. Entries are read again when the applications folders
// change. Safe to call from any thread.
std::optional<std::string> assistive_tool_name(const std::string& path);

}  // namespace kestrova::linux_platform
