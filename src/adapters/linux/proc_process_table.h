#pragma once
// Processes as /proc shows them: every numeric entry, the kernel's short name,
// state and start time from `stat` (the name 15 bytes at most; a process that has ended
// and awaits its parent has none), and the effective user id. The root is a
// parameter so tests can read a fixture folder. The root folder is held open
// for the table's life, so each read is one open relative to it rather than
// a walk of the whole path.

#include <string>

#include "adapters/linux/system_program.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"

namespace kestrova::linux_platform {

class ProcProcessTable final : public ports::ProcessTable {
 public:
  explicit ProcProcessTable(std::string proc_root = "/proc");
  ~ProcProcessTable() override;
  ProcProcessTable(const ProcProcessTable&) = delete;
  ProcProcessTable& operator=(const ProcProcessTable&) = delete;

  std::vector<int32_t> process_ids() const override;
  std::optional<ports::ProcessStat> process_stat(int32_t pid) const override;
  std::optional<std::string> system_program_name(int32_t pid) const override;
  std::optional<std::string> program_file_name(int32_t pid) const override;
  // By the file SystemPrograms::run_file gives (adapters/linux/assistive_tools.h).
  std::optional<ports::AssistiveTool> assistive_tool(int32_t pid) const override;
  std::optional<uint32_t> process_uid(int32_t pid) const override;
  // From the user database (getpwuid_r: passwd files, or whatever the
  // system's name service is set up with).
  std::optional<std::string> account_name(uint32_t uid) const override;
  uint32_t current_uid() const override;
  int32_t current_pid() const override;

 private:
  // Opens PID/NAME (NAME empty: the PID folder itself is not opened).
  int open_in_root(const char* relative) const;

  std::string root_;
  int root_fd_ = -1;  // -1: the root could not be opened; paths are used
  SystemPrograms programs_;
};

// Process signals with kill(2). Ids of 0 or below are refused: for kill they
// mean whole process groups or every process the user may signal.
class ProcProcessSignals final : public ports::ProcessSignals {
 public:
  bool is_alive(int32_t pid) const override;
  void terminate(int32_t pid) const override;
  void kill(int32_t pid) const override;
};

}  // namespace kestrova::linux_platform
