#include "apps/client_apps.h"

#include <set>

#include "apps/app_units.h"
#include "apps/client_rule.h"
#include "apps/protected_process.h"
#include "environment/process_list.h"

namespace kestrova::apps {

std::vector<RunningApp> client_app_candidates(const AppsPlatform& platform, int32_t own_pid,
                                              const std::vector<int32_t>& unit_pids) {
  if (platform.compositor_clients == nullptr) return {};
  std::vector<ports::ProcessIdentity> processes;
  for (int32_t pid : platform.processes.process_ids()) processes.push_back({pid, 0});
  const Result<ports::CompositorConnections> connections = platform.compositor_clients->connections(processes);
  if (!connections) return {};

  std::set<std::string> listed_units;
  for (int32_t pid : unit_pids) {
    if (std::optional<CgroupUnit> unit = application_unit_of(platform, pid)) listed_units.insert(unit->path);
  }

  std::vector<RunningApp> candidates;
  for (int32_t pid : connections->clients) {
    if (pid <= 0 || pid == own_pid || !environment::is_same_user(platform.processes, pid)) continue;
    if (!listed_units.empty()) {
      const std::optional<CgroupUnit> unit = application_unit_of(platform, pid);
      if (unit && listed_units.contains(unit->path)) continue;
    }
    ProcessFacts facts;
    facts.pid = pid;
    const std::optional<std::string> name = platform.processes.process_name(pid);
    if (!name) continue;  // ended
    facts.process_name = *name;
    facts.trusted_program = platform.processes.system_program_name(pid);
    if (facts.trusted_program && platform.desktop_entries != nullptr) {
      if (std::optional<DesktopApp> entry =
              platform.desktop_entries->system_entry_for_program(*facts.trusted_program)) {
        facts.system_entry_name = entry->name;
      }
    }
    facts.protected_program = is_protected_process(platform.processes, pid);
    facts.compositor = connections->compositor == pid;
    if (std::optional<std::string> listed = listed_name(facts)) {
      candidates.push_back(RunningApp{pid, std::move(*listed), true, std::nullopt});
    }
  }
  return candidates;
}

}  // namespace kestrova::apps
