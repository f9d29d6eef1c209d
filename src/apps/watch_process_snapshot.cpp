#include "apps/watch_process_snapshot.h"

#include <algorithm>

namespace kestrova::apps {

WatchProcessSnapshot::WatchProcessSnapshot(const environment::ProcessTable& live)
    : live_(live), current_uid_(live.current_uid()), current_pid_(live.current_pid()) {
  refresh();
}

void WatchProcessSnapshot::refresh() {
  ids_ = live_.process_ids();
  // Entries are overwritten in place: their strings keep their buffers, so a
  // pass over a steady machine allocates nothing here.
  if (entries_.size() < ids_.size()) entries_.resize(ids_.size());
  used_ = 0;
  for (int32_t pid : ids_) {
    if (pid <= 0) continue;
    Entry& entry = entries_[used_++];
    entry.pid = pid;
    entry.name = live_.process_name(pid);
    entry.uid_read = false;
    entry.program_read = false;
  }
  // The system lists processes by id already; sorting is then one check.
  const auto by_pid = [](const Entry& a, const Entry& b) { return a.pid < b.pid; };
  const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(used_);
  if (!std::is_sorted(entries_.begin(), end, by_pid)) std::sort(entries_.begin(), end, by_pid);
}

const WatchProcessSnapshot::Entry* WatchProcessSnapshot::find(int32_t pid) const {
  const auto end = entries_.begin() + static_cast<std::ptrdiff_t>(used_);
  const auto found =
      std::lower_bound(entries_.begin(), end, pid, [](const Entry& entry, int32_t wanted) { return entry.pid < wanted; });
  return found != end && found->pid == pid ? &*found : nullptr;
}

std::vector<int32_t> WatchProcessSnapshot::process_ids() const { return ids_; }

std::optional<std::string> WatchProcessSnapshot::process_name(int32_t pid) const {
  if (const Entry* entry = find(pid)) return entry->name;
  return live_.process_name(pid);
}

std::optional<std::string> WatchProcessSnapshot::system_program_name(int32_t pid) const {
  const Entry* entry = find(pid);
  if (entry == nullptr) return live_.system_program_name(pid);
  if (!entry->program_read) {
    entry->program = live_.system_program_name(pid);
    entry->program_read = true;
  }
  return entry->program;
}

std::optional<uint32_t> WatchProcessSnapshot::process_uid(int32_t pid) const {
  const Entry* entry = find(pid);
  if (entry == nullptr) return live_.process_uid(pid);
  if (!entry->uid_read) {
    entry->uid = live_.process_uid(pid);
    entry->uid_read = true;
  }
  return entry->uid;
}

uint32_t WatchProcessSnapshot::current_uid() const { return current_uid_; }

int32_t WatchProcessSnapshot::current_pid() const { return current_pid_; }

}  // namespace kestrova::apps
