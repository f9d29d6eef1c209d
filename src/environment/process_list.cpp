/*
 * Builds process lists by asking the table about one id at a time, so a process may end between
 * two questions. The user's list is the full list filtered by a second lookup, that of each owner.
 */
#include "environment/process_list.h"

#include <algorithm>

#include "base/text.h"

namespace kestrova::environment {

std::vector<ProcessEntry> list_processes(const ProcessTable& table) {
  const std::vector<int32_t> ids = table.process_ids();
  std::vector<ProcessEntry> entries;
  entries.reserve(ids.size());
  for (int32_t pid : ids) {
    if (pid <= 0) continue;
    std::optional<std::string> name = table.process_name(pid);
    // An id whose process is gone by now yields no name and is dropped.
    if (!name || name->empty()) continue;
    entries.push_back(ProcessEntry{text::to_valid_utf8(*name), pid});
  }
  return entries;
}

bool is_same_user(const ProcessTable& table, int32_t pid) {
  if (pid <= 0) return false;
  const std::optional<uint32_t> uid = table.process_uid(pid);
  // An owner that cannot be read counts as another user.
  return uid && *uid == table.current_uid();
}

std::vector<ProcessEntry> list_user_processes(const ProcessTable& table, int32_t own_pid) {
  std::vector<ProcessEntry> entries = list_processes(table);
  std::erase_if(entries, [&](const ProcessEntry& entry) {
    return entry.pid == own_pid || !is_same_user(table, entry.pid);
  });
  return entries;
}

}  // namespace kestrova::environment
