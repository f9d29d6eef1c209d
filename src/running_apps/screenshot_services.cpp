#include "running_apps/screenshot_services.h"

#include <set>

#include "running_apps/client_rule.h"
#include "running_apps/running_apps.h"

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
    facts.trusted_program = snapshot.trusted_program(pid);
    if (facts.trusted_program) {
      if (std::optional<ports::DesktopApp> entry = snapshot.system_entry_for_program(*facts.trusted_program)) {
        facts.system_entry_name = entry->name;
      }
    }
    facts.protected_program = is_protected_process(snapshot, pid);
    facts.compositor = compositor == pid;
    if (std::optional<std::string> listed = listed_name(facts)) {
      found.push_back(ScreenshotServiceOwner{pid, std::move(*listed), owner.name});
    }
  }
  return found;
}

}  // namespace kestrova::running_apps
