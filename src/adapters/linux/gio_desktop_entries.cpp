#include "adapters/linux/gio_desktop_entries.h"

#include "adapters/linux/desktop_entry_lookup.h"

namespace kestrova::linux_platform {

std::optional<ports::DesktopApp> GioDesktopEntries::find(const std::string& id) const {
  std::optional<DesktopEntry> entry = find_shown_desktop_entry(id);
  if (!entry) return std::nullopt;
  return ports::DesktopApp{std::move(entry->id), std::move(entry->name)};
}

}  // namespace kestrova::linux_platform
