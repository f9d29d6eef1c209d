/*
 * Answers the port's questions about installed applications by passing them to the desktop entry
 * lookup and moving the id and name found into the port's own type.
 */
#include "adapters/linux/gio_desktop_entries.h"

#include "adapters/linux/desktop_entry_lookup.h"

namespace kestrova::linux_platform {

std::optional<apps::DesktopApp> GioDesktopEntries::find(const std::string& id) const {
  std::optional<DesktopEntry> entry = find_shown_desktop_entry(id);
  if (!entry) return std::nullopt;
  return apps::DesktopApp{std::move(entry->id), std::move(entry->name)};
}

std::optional<apps::DesktopApp> GioDesktopEntries::system_entry_for_program(const std::string& program_file) const {
  std::optional<DesktopEntry> entry = find_system_entry_for_program(program_file);
  // No entry is an ordinary answer here, passed on as nothing.
  if (!entry) return std::nullopt;
  return apps::DesktopApp{std::move(entry->id), std::move(entry->name)};
}

}  // namespace kestrova::linux_platform
