/*
 * Answers questions about processes and the desktop session from one reading, asking the ports
 * behind it as little as possible. refresh() reads ids and stats at once, sorts the rows by pid
 * and forgets the other cached answers. Per-process getters then go through find() and fill a
 * column of the row on first request, while session-wide getters keep one cache each. Some getters
 * build on others: compositor_window() needs compositor_pid(), which needs
 * compositor_connections(). Where an optional port is null, the getter gives an empty answer
 * instead of calling it. The free functions at the end build process lists from these getters
 * alone.
 */
#include "desktop/snapshot.h"

#include <algorithm>

#include "base/text.h"

namespace kestrova::desktop {

// The ports are kept by reference or pointer, not owned, so they must outlive the snapshot. The
// process table and the workspace are required here; the pointers copied from PLATFORM may be
// null.
Snapshot::Snapshot(const ports::Platform& platform)
    : processes_(platform.processes),
      workspace_(&platform.workspace),
      cgroups_(platform.cgroups),
      desktop_entries_(platform.desktop_entries),
      compositor_clients_(platform.compositor_clients),
      screen_captures_(platform.screen_captures),
      session_starts_(platform.session_starts),
      session_bus_(platform.session_bus),
      shell_extensions_(platform.shell_extensions),
      compositor_window_port_(platform.compositor_window),
      own_uid_(platform.processes.current_uid()),
      own_pid_(platform.processes.current_pid()) {
  refresh();
}

// The other port pointers keep their null defaults, which is what makes the getters relying on
// them answer with nothing or an empty list.
Snapshot::Snapshot(const ports::ProcessTable& processes)
    : processes_(processes), own_uid_(processes.current_uid()), own_pid_(processes.current_pid()) {
  refresh();
}

// Rows are reused and may move when the vector grows, so a pointer from find() or a reference
// returned by a getter must not be held across this call.
void Snapshot::refresh() {
  ids_ = processes_.process_ids();
  // Entries are overwritten in place: their strings keep their buffers, so a
  // pass over a steady machine allocates nothing here.
  if (entries_.size() < ids_.size()) entries_.resize(ids_.size());
  // Rows past used_ keep data of an earlier reading. After going from 300 processes to 250, rows
  // 250 to 299 are stale, so lookups and loops stop at used_ rather than at entries_.size().
  used_ = 0;
  for (int32_t pid : ids_) {
    // Skipped ids take no row, so used_ can be smaller than ids_.size(): ids 0, 1, 7 fill two
    // rows.
    if (pid <= 0) continue;
    Entry& entry = entries_[used_++];
    entry.pid = pid;
    // Empty when the process has ended since the ids were listed. The row stays, so find()
    // succeeds and callers must still test stat.
    entry.stat = processes_.process_stat(pid);
    // The row may have belonged to another pid in the last reading; without these calls the new
    // process would answer with the old one's owner, program or control group.
    entry.uid.forget();
    entry.program.forget();
    entry.assistive.forget();
    entry.cgroup.forget();
    entry.definition.forget();
  }
  // The system lists processes by id already; sorting is then one check.
  const auto by_pid = [](const Entry& a, const Entry& b) { return a.pid < b.pid; };
  const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(used_);
  if (!std::is_sorted(entries_.begin(), end, by_pid)) std::sort(entries_.begin(), end, by_pid);
  window_apps_.forget();
  desktop_entries_read_.clear();
  system_entries_read_.clear();
  connections_.forget();
  media_graph_.forget();
  bus_name_owners_.forget();
  shell_extension_settings_.forget();
  entry_grants_.forget();
  compositor_window_.forget();
  display_clients_.forget();
}

// Relies on the order refresh() leaves. The search gives the first row not below PID, so the
// equality test is needed: among pids 1, 7, 40 a search for 9 lands on 40 and returns null.
const Snapshot::Entry* Snapshot::find(int32_t pid) const {
  const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(used_);
  const auto found = std::lower_bound(entries_.begin(), end, pid,
                                      [](const Entry& entry, int32_t wanted) { return entry.pid < wanted; });
  return found != end && found->pid == pid ? &*found : nullptr;
}

std::optional<ports::ProcessStat> Snapshot::stat(int32_t pid) const {
  const Entry* entry = find(pid);
  return entry != nullptr ? entry->stat : std::nullopt;
}

std::optional<std::string> Snapshot::name(int32_t pid) const {
  const Entry* entry = find(pid);
  if (entry == nullptr || !entry->stat) return std::nullopt;
  return entry->stat->name;
}

std::optional<uint32_t> Snapshot::owner(int32_t pid) const {
  const Entry* entry = find(pid);
  if (entry == nullptr) return std::nullopt;
  return entry->uid.get([&] { return processes_.process_uid(pid); });
}

std::string Snapshot::account_name(uint32_t uid) const {
  // Account names are converted so the result is valid UTF-8 on both paths; a uid of 1001 without
  // an account gives "uid 1001".
  if (std::optional<std::string> name = processes_.account_name(uid)) return text::to_valid_utf8(*name);
  return "uid " + std::to_string(uid);
}

std::optional<std::string> Snapshot::system_program_name(int32_t pid) const {
  const Entry* entry = find(pid);
  if (entry == nullptr) return std::nullopt;
  return entry->program.get([&] { return processes_.system_program_name(pid); });
}

std::optional<std::string> Snapshot::session_definition(int32_t pid) const {
  const Entry* entry = find(pid);
  // The stat is tested before the column is touched because the lambda below dereferences it for
  // the start time.
  if (session_starts_ == nullptr || entry == nullptr || !entry->stat) return std::nullopt;
  return entry->definition.get([&]() -> std::optional<std::string> {
    // Goes through the getter rather than the table, so the program column is filled once and
    // shared.
    const std::optional<std::string> program = system_program_name(pid);
    if (!program) return std::nullopt;
    // A pid can be reused, so the start time goes with it to tell which process is meant.
    return session_starts_->definition_of({pid, entry->stat->start_time}, *program);
  });
}

std::optional<ports::AssistiveTool> Snapshot::assistive_tool(int32_t pid) const {
  const Entry* entry = find(pid);
  if (entry == nullptr) return std::nullopt;
  return entry->assistive.get([&] { return processes_.assistive_tool(pid); });
}

std::optional<std::string> Snapshot::cgroup_of(int32_t pid) const {
  const Entry* entry = find(pid);
  if (cgroups_ == nullptr || entry == nullptr) return std::nullopt;
  return entry->cgroup.get([&] { return cgroups_->cgroup_of(pid); });
}

std::optional<std::vector<ports::CgroupMembers>> Snapshot::groups_where(
    const std::function<bool(std::string_view path)>& wanted) const {
  // Nothing means the groups cannot be asked, which differs from a reading in which no group
  // matched.
  if (cgroups_ == nullptr) return std::nullopt;
  return cgroups_->groups_where(wanted);
}

const std::vector<ports::WorkspaceApp>& Snapshot::window_apps() const {
  return window_apps_.get(
      [&] { return workspace_ != nullptr ? workspace_->regular_apps() : std::vector<ports::WorkspaceApp>{}; });
}

std::optional<ports::DesktopApp> Snapshot::desktop_entry(const std::string& id) const {
  if (desktop_entries_ == nullptr) return std::nullopt;
  // try_emplace stores an empty answer for a new id and reports it as fresh; only then is the port
  // asked. An id that is not installed is therefore remembered as well and not looked up again in
  // this reading.
  auto [it, fresh] = desktop_entries_read_.try_emplace(id);
  if (fresh) it->second = desktop_entries_->find(id);
  return it->second;
}

std::optional<ports::DesktopApp> Snapshot::system_entry_for_program(const std::string& program_file) const {
  if (desktop_entries_ == nullptr) return std::nullopt;
  // Kept in a map of its own because the key is a program file, not an entry id; the same text
  // could have a different answer in each.
  auto [it, fresh] = system_entries_read_.try_emplace(program_file);
  if (fresh) it->second = desktop_entries_->system_entry_for_program(program_file);
  return it->second;
}

const std::optional<ports::CompositorConnections>& Snapshot::compositor_connections() const {
  return connections_.get([&]() -> std::optional<ports::CompositorConnections> {
    if (compositor_clients_ == nullptr) return std::nullopt;
    std::vector<ports::ProcessIdentity> identities;
    identities.reserve(used_);
    for (std::size_t i = 0; i < used_; ++i) {
      const Entry& entry = entries_[i];
      // Without a stat there is no start time to identify the process by, so it is left out.
      if (entry.stat) identities.push_back({entry.pid, entry.stat->start_time});
    }
    Result<ports::CompositorConnections> read = compositor_clients_->connections(identities);
    // A failed read is reduced to nothing, so callers see the same answer as with no compositor
    // port.
    if (!read) return std::nullopt;
    return std::move(*read);
  });
}

const std::optional<std::vector<int32_t>>& Snapshot::display_clients() const {
  return display_clients_.get([&]() -> std::optional<std::vector<int32_t>> {
    return workspace_ != nullptr ? workspace_->client_pids() : std::nullopt;
  });
}

const ports::MediaGraph& Snapshot::media_graph() const {
  return media_graph_.get(
      [&] { return screen_captures_ != nullptr ? screen_captures_->graph() : ports::MediaGraph{}; });
}

std::optional<int32_t> Snapshot::compositor_pid() const {
  const std::optional<ports::CompositorConnections>& connections = compositor_connections();
  // Empty in two cases: the connections could not be had, or they were read but name no
  // compositor.
  return connections ? connections->compositor : std::nullopt;
}

const std::optional<std::vector<ports::BusNameOwner>>& Snapshot::bus_name_owners(
    std::span<const std::string_view> names) const {
  // NAMES is used only by the call that fills the cache; a later call in the same reading gets
  // those owners whatever list it passes.
  return bus_name_owners_.get([&]() -> std::optional<std::vector<ports::BusNameOwner>> {
    if (session_bus_ == nullptr) return std::nullopt;
    Result<std::vector<ports::BusNameOwner>> owners = session_bus_->owners_of(names);
    if (!owners) return std::nullopt;
    return std::move(*owners);
  });
}

const std::optional<ports::ShellExtensionSettings>& Snapshot::shell_extension_settings() const {
  return shell_extension_settings_.get([&]() -> std::optional<ports::ShellExtensionSettings> {
    return shell_extensions_ != nullptr ? shell_extensions_->settings() : std::nullopt;
  });
}

const std::vector<ports::EntryGrant>& Snapshot::user_entry_grants() const {
  return entry_grants_.get([&] {
    return desktop_entries_ != nullptr ? desktop_entries_->user_entry_grants() : std::vector<ports::EntryGrant>{};
  });
}

const std::optional<ports::CompositorWindowState>& Snapshot::compositor_window() const {
  return compositor_window_.get([&]() -> std::optional<ports::CompositorWindowState> {
    const std::optional<int32_t> compositor = compositor_pid();
    if (compositor_window_port_ == nullptr || !compositor) return std::nullopt;
    // Two layers can be empty: the Result when the request fails, and the optional inside it. Both
    // reach the caller as nothing.
    Result<std::optional<ports::CompositorWindowState>> state =
        compositor_window_port_->window_of(*compositor, own_pid_);
    if (!state) return std::nullopt;
    return *state;
  });
}

std::vector<ProcessEntry> list_processes(const Snapshot& snapshot) {
  std::vector<ProcessEntry> entries;
  entries.reserve(snapshot.process_ids().size());
  for (int32_t pid : snapshot.process_ids()) {
    if (pid <= 0) continue;
    std::optional<std::string> name = snapshot.name(pid);
    // An empty optional here means the process ended before its stat was read; a process with an
    // empty name is dropped too.
    if (!name || name->empty()) continue;
    entries.push_back(ProcessEntry{text::to_valid_utf8(*name), pid});
  }
  return entries;
}

bool is_same_user(const Snapshot& snapshot, int32_t pid) {
  if (pid <= 0) return false;
  const std::optional<uint32_t> uid = snapshot.owner(pid);
  // An owner that cannot be read counts as another user's, so such a process stays out of
  // list_user_processes().
  return uid && *uid == snapshot.own_uid();
}

std::vector<ProcessEntry> list_user_processes(const Snapshot& snapshot, int32_t own_pid) {
  std::vector<ProcessEntry> entries = list_processes(snapshot);
  // The pid is compared first, which spares the owner lookup for OWN_PID. That argument decides,
  // not the snapshot's own_pid().
  std::erase_if(entries,
                [&](const ProcessEntry& entry) { return entry.pid == own_pid || !is_same_user(snapshot, entry.pid); });
  return entries;
}

}  // namespace kestrova::desktop
