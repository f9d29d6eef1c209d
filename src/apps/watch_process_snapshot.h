#pragma once
// The process table as it stood at one moment: one watch pass lists the
// processes several times (catalogue processes, running applications, remote
// access) and reads the system only once. Used by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ports/process_table.h"

namespace kestrova::apps {

class WatchProcessSnapshot final : public environment::ProcessTable {
 public:
  // Reads every id and its name from LIVE now; user ids are read on first
  // use and then kept.
  explicit WatchProcessSnapshot(const environment::ProcessTable& live);

  std::vector<int32_t> process_ids() const override;
  // Processes outside the snapshot (started since) are asked of the live table.
  std::optional<std::string> process_name(int32_t pid) const override;
  // Read on first use and then kept, like the user ids.
  std::optional<std::string> system_program_name(int32_t pid) const override;
  std::optional<uint32_t> process_uid(int32_t pid) const override;
  uint32_t current_uid() const override;
  int32_t current_pid() const override;

 private:
  const environment::ProcessTable& live_;
  std::vector<int32_t> ids_;
  std::unordered_map<int32_t, std::optional<std::string>> names_;
  mutable std::unordered_map<int32_t, std::optional<uint32_t>> uids_;
  mutable std::unordered_map<int32_t, std::optional<std::string>> programs_;
  uint32_t current_uid_;
  int32_t current_pid_;
};

}  // namespace kestrova::apps
