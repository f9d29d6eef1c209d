#include "running_apps/screenshot_services.h"

#include <set>

#include "running_apps/client_rule.h"
#include "running_apps/running_apps.h"
#include "running_apps/session_parts.h"

namespace kestrova::running_apps {

std::vector<ScreenshotServiceOwner> screenshot_service_owners(const desktop::Snapshot& snapshot) {
  std::vector<ScreenshotServiceOwner> found;
  const std::optional<std::vector<ports::BusNameOwner>>& owners = snapshot.bus_name_owners(kScreenshotSenderNames);
  if (!owners) return found;
  std::set<int32_t> seen;
  const std::optional<int32_t> compositor = snapshot.compositor_pid();
  for (const ports::BusNameOwner& owner : *owners) {
    const int32_t pid = owner.pid;
    if (pid <= 0 || pid == snapshot.own_pid() || !desktop::is_same_user(snapshot, pid)) continue;
    if (!seen.insert(pid).second) continue;
    std::optional<std::string> name = snapshot.name(pid);
    if (!name) continue;  // ended
    // Judged like a client of the display: the bus name is the program's own
    // pick and says nothing of what it is.
    ProcessFacts facts;
    facts.pid = pid;
    facts.process_name = std::move(*name);
    facts.system_program_name = snapshot.system_program_name(pid);
    if (facts.system_program_name) {
      if (std::optional<ports::DesktopApp> entry = snapshot.system_entry_for_program(*facts.system_program_name)) {
        facts.system_entry_name = entry->name;
      }
    }
    facts.protected_program = is_protected_process(snapshot, pid);
    facts.compositor = compositor == pid;
    // The desktop's own holders of those names (the media-keys daemon, the
    // portal backends) are what the session started from root's files.
    if (facts.system_program_name && !facts.system_entry_name && !facts.compositor) {
      facts.session_part = is_session_part(snapshot, pid, compositor);
    }
    if (std::optional<std::string> listed = listed_name(facts)) {
      found.push_back(ScreenshotServiceOwner{pid, std::move(*listed), owner.name});
    }
  }
  return found;
}

}  // namespace kestrova::running_apps
