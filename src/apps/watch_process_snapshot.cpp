#include "apps/watch_process_snapshot.h"

namespace kestrova::apps {

WatchProcessSnapshot::WatchProcessSnapshot(const environment::ProcessTable& live)
    : live_(live), ids_(live.process_ids()), current_uid_(live.current_uid()), current_pid_(live.current_pid()) {
  names_.reserve(ids_.size());
  for (int32_t pid : ids_) {
    if (pid > 0) names_.emplace(pid, live_.process_name(pid));
  }
}

std::vector<int32_t> WatchProcessSnapshot::process_ids() const { return ids_; }

std::optional<std::string> WatchProcessSnapshot::process_name(int32_t pid) const {
  if (auto found = names_.find(pid); found != names_.end()) return found->second;
  return live_.process_name(pid);
}

std::optional<std::string> WatchProcessSnapshot::system_program_name(int32_t pid) const {
  if (auto found = programs_.find(pid); found != programs_.end()) return found->second;
  std::optional<std::string> program = live_.system_program_name(pid);
  programs_.emplace(pid, program);
  return program;
}

std::optional<uint32_t> WatchProcessSnapshot::process_uid(int32_t pid) const {
  if (auto found = uids_.find(pid); found != uids_.end()) return found->second;
  std::optional<uint32_t> uid = live_.process_uid(pid);
  uids_.emplace(pid, uid);
  return uid;
}

uint32_t WatchProcessSnapshot::current_uid() const { return current_uid_; }

int32_t WatchProcessSnapshot::current_pid() const { return current_pid_; }

}  // namespace kestrova::apps
