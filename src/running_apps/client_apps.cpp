/*
 * Turns the processes connected to the compositor or the display server into list entries.
 * client_facts gathers what the snapshot knows of one pid, and the client rule decides on those
 * facts, both for the candidate list and for is_desktop_client. Nothing is kept between calls.
 */
#include "running_apps/client_apps.h"

#include <algorithm>
#include <set>

#include "running_apps/app_units.h"
#include "running_apps/client_rule.h"
#include "running_apps/running_apps.h"
#include "running_apps/session_parts.h"

namespace kestrova::running_apps {

// user_entry_name stays unset here, so listed_name falls back from the system entry's name
// straight to the process name.
ProcessFacts client_facts(const desktop::Snapshot& snapshot, int32_t pid) {
  ProcessFacts facts;
  facts.pid = pid;
  facts.process_name = snapshot.name(pid).value_or("");
  facts.ours = is_own_process(snapshot, pid);
  facts.system_program_name = snapshot.system_program_name(pid);
  if (facts.system_program_name) {
    if (std::optional<ports::DesktopApp> entry = snapshot.system_entry_for_program(*facts.system_program_name)) {
      facts.system_entry_name = entry->name;
    }
  }
  facts.protected_program = is_protected_process(snapshot, pid);
  const std::optional<ports::CompositorConnections>& connections = snapshot.compositor_connections();
  facts.compositor = connections && connections->compositor == pid;
  // Without a trusted file is_part_of_desktop is false whatever session_part says, and the
  // compositor is kept off the list anyway, so neither needs the lookup.
  if (facts.system_program_name && !facts.system_entry_name && !facts.compositor) {
    facts.session_part =
        is_session_part(snapshot, pid, connections ? connections->compositor : std::optional<int32_t>());
  }
  return facts;
}

bool is_desktop_client(const desktop::Snapshot& snapshot, int32_t pid) {
  return is_desktop_process(client_facts(snapshot, pid));
}

std::vector<RunningApp> client_app_candidates(const desktop::Snapshot& snapshot, int32_t own_pid,
                                              const std::vector<int32_t>& unit_pids) {
  // The compositor's clients and the display server's, each process once.
  std::vector<int32_t> clients;
  if (const std::optional<ports::CompositorConnections>& connections = snapshot.compositor_connections()) {
    clients = connections->clients;
  }
  if (const std::optional<std::vector<int32_t>>& display = snapshot.display_clients()) {
    clients.insert(clients.end(), display->begin(), display->end());
  }
  if (clients.empty()) return {};
  // unique drops only adjacent duplicates, so the sort must come first: 30, 12, 30 becomes 12, 30.
  std::sort(clients.begin(), clients.end());
  clients.erase(std::unique(clients.begin(), clients.end()), clients.end());

  // Units are compared by path, not pid: if a unit is listed under pid 40, its client 57 is
  // skipped below too.
  std::set<std::string> listed_units;
  for (int32_t pid : unit_pids) {
    if (std::optional<CgroupUnit> unit = application_unit_of(snapshot, pid)) listed_units.insert(unit->path);
  }

  std::vector<RunningApp> candidates;
  for (int32_t pid : clients) {
    if (pid <= 0 || pid == own_pid || !desktop::is_same_user(snapshot, pid)) continue;
    if (!listed_units.empty()) {
      const std::optional<CgroupUnit> unit = application_unit_of(snapshot, pid);
      if (unit && listed_units.contains(unit->path)) continue;
    }
    // Without this check an ended pid 812 would have an empty process name and could be listed as
    // "App 812".
    if (!snapshot.name(pid)) continue;  // ended
    if (std::optional<std::string> listed = listed_name(client_facts(snapshot, pid))) {
      candidates.push_back(RunningApp{pid, std::move(*listed), true, std::nullopt});
    }
  }
  return candidates;
}

}  // namespace kestrova::running_apps
