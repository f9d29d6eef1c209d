#include "running_apps/client_apps.h"

#include <set>

#include "running_apps/app_units.h"
#include "running_apps/client_rule.h"
#include "running_apps/running_apps.h"
#include "running_apps/session_parts.h"

namespace kestrova::running_apps {

std::vector<RunningApp> client_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                              const std::vector<int32_t>& unit_pids) {
  const std::optional<ports::CompositorConnections>& connections = snapshot.compositor_connections();
  if (!connections) return {};

  std::set<std::string> listed_units;
  for (int32_t pid : unit_pids) {
    if (std::optional<CgroupUnit> unit = application_unit_of(snapshot, pid)) listed_units.insert(unit->path);
  }

  std::vector<RunningApp> candidates;
  for (int32_t pid : connections->clients) {
    if (pid <= 0 || pid == own_pid || !desktop::is_same_user(snapshot, pid)) continue;
    if (!listed_units.empty()) {
      const std::optional<CgroupUnit> unit = application_unit_of(snapshot, pid);
      if (unit && listed_units.contains(unit->path)) continue;
    }
    std::optional<std::string> name = snapshot.name(pid);
    if (!name) continue;  // ended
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
    facts.compositor = connections->compositor == pid;
    // The web view's own processes (WebKit's web, network and GPU
    // processes), started by this application from WebKit's files.
    if (facts.system_program_name && facts.system_program_name->starts_with("WebKit")) {
      const std::optional<ports::ProcessStat> process = snapshot.stat(pid);
      facts.ours = process && process->parent == own_pid;
    }
    if (facts.system_program_name && !facts.system_entry_name && !facts.compositor) {
      facts.session_part = is_session_part(snapshot, pid, connections->compositor);
    }
    if (std::optional<std::string> listed = listed_name(facts)) {
      candidates.push_back(RunningApp{pid, std::move(*listed), true, std::nullopt});
    }
  }
  return candidates;
}

}  // namespace kestrova::running_apps
