#pragma once
// The process table as it stood at one moment: one watch pass lists the
// processes several times (catalogue processes, running applications, remote
// access) and reads the system only once. The watch keeps one snapshot for
// its life and reads it anew each pass, so the storage of one pass serves the
// next. Used by one thread at a time.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ports/process_table.h"

namespace kestrova::apps {

class WatchProcessSnapshot final : public environment::ProcessTable {
 public:
  // Reads every id and its name from LIVE now; user ids and program files
  // are read on first use and then kept until the next refresh.
  explicit WatchProcessSnapshot(const environment::ProcessTable& live);

  // Forgets the last reading and reads the live table again.
  void refresh();

  std::vector<int32_t> process_ids() const override;
  // Processes outside the snapshot (started since) are asked of the live table.
  std::optional<std::string> process_name(int32_t pid) const override;
  std::optional<std::string> system_program_name(int32_t pid) const override;
  std::optional<uint32_t> process_uid(int32_t pid) const override;
  uint32_t current_uid() const override;
  int32_t current_pid() const override;

 private:
  struct Entry {
    int32_t pid = 0;
    std::optional<std::string> name;
    mutable bool uid_read = false;
    mutable std::optional<uint32_t> uid;
    mutable bool program_read = false;
    mutable std::optional<std::string> program;
  };
  const Entry* find(int32_t pid) const;

  const environment::ProcessTable& live_;
  std::vector<int32_t> ids_;     // in system order
  std::vector<Entry> entries_;   // by pid, for lookups
  std::size_t used_ = 0;         // entries_[0, used_) belong to this reading
  uint32_t current_uid_;
  int32_t current_pid_;
};

}  // namespace kestrova::apps
