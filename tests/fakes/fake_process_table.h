#pragma once
// An in-memory process table: processes are added, changed and removed by
// the test, and listed in the order they were first added.

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "ports/process_table.h"

namespace kestrova::fakes {

class FakeProcessTable : public ports::ProcessTable {
 public:
  static constexpr uint32_t kRoot = 0;
  static constexpr uint32_t kUser = 1000;
  static constexpr uint32_t kOtherUser = 1001;
  static constexpr int32_t kOwnPid = 500;

  struct Process {
    std::optional<std::string> name;
    std::optional<uint32_t> uid;
    std::optional<std::string> system_program;  // the program file the system vouches for
    uint64_t start_time = 0;
  };

  // OWN_PID is this program's process.
  explicit FakeProcessTable(int32_t own_pid = kOwnPid) : own_pid_(own_pid) {}

  // Adds PID, or replaces what is known of it.
  void add(int32_t pid, std::optional<std::string> name, std::optional<uint32_t> uid = kUser,
           std::optional<std::string> system_program = std::nullopt, uint64_t start_time = 0) {
    std::lock_guard lock(mutex_);
    processes_[pid] = Process{std::move(name), uid, std::move(system_program), start_time};
    if (std::find(order_.begin(), order_.end(), pid) == order_.end()) order_.push_back(pid);
  }
  // A new process under PID (it starts at START_TIME), or the same one when
  // it is unchanged.
  void set_start_time(int32_t pid, uint64_t start_time) {
    std::lock_guard lock(mutex_);
    processes_.at(pid).start_time = start_time;
  }
  void set_system_program(int32_t pid, std::optional<std::string> system_program) {
    std::lock_guard lock(mutex_);
    processes_.at(pid).system_program = std::move(system_program);
  }
  // A genuine installed program: its file is the system's and carries NAME.
  void add_system_program(int32_t pid, const std::string& name) { add(pid, name, kUser, name); }
  // PID's parent, as the kernel says.
  void set_parent(int32_t pid, int32_t parent) {
    std::lock_guard lock(mutex_);
    parents_[pid] = parent;
  }
  // PID runs the assistive tool TOOL as the administrator installed it.
  void set_assistive_tool(int32_t pid, ports::AssistiveTool tool) {
    std::lock_guard lock(mutex_);
    assistive_[pid] = std::move(tool);
  }
  void remove(int32_t pid) {
    std::lock_guard lock(mutex_);
    processes_.erase(pid);
  }
  bool has(int32_t pid) const {
    std::lock_guard lock(mutex_);
    return processes_.contains(pid);
  }
  // Ids listed in this order, including ones that no longer exist.
  void set_listed_ids(std::vector<int32_t> ids) {
    std::lock_guard lock(mutex_);
    listed_ = std::move(ids);
  }

  // How many times the whole table has been read.
  int readings() const {
    std::lock_guard lock(mutex_);
    return readings_;
  }

  std::vector<int32_t> process_ids() const override {
    std::lock_guard lock(mutex_);
    ++readings_;
    if (listed_) return *listed_;
    std::vector<int32_t> ids;
    for (int32_t pid : order_) {
      if (processes_.contains(pid)) ids.push_back(pid);
    }
    return ids;
  }
  std::optional<ports::ProcessStat> process_stat(int32_t pid) const override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    if (it == processes_.end() || !it->second.name) return std::nullopt;
    const auto parent = parents_.find(pid);
    return ports::ProcessStat{*it->second.name, 'S', it->second.start_time,
                              parent == parents_.end() ? 1 : parent->second};
  }
  std::optional<std::string> system_program_name(int32_t pid) const override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    return it == processes_.end() ? std::nullopt : it->second.system_program;
  }
  std::optional<ports::AssistiveTool> assistive_tool(int32_t pid) const override {
    std::lock_guard lock(mutex_);
    if (!processes_.contains(pid)) return std::nullopt;
    auto it = assistive_.find(pid);
    return it == assistive_.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<uint32_t> process_uid(int32_t pid) const override {
    std::lock_guard lock(mutex_);
    auto it = processes_.find(pid);
    return it == processes_.end() ? std::nullopt : it->second.uid;
  }
  std::optional<std::string> account_name(uint32_t uid) const override {
    if (uid == 0) return "root";
    if (uid == kUser) return "student";
    return std::nullopt;
  }
  uint32_t current_uid() const override { return kUser; }
  int32_t current_pid() const override { return own_pid_; }

 private:
  int32_t own_pid_;
  mutable std::mutex mutex_;
  mutable int readings_ = 0;
  std::map<int32_t, Process> processes_;
  std::map<int32_t, ports::AssistiveTool> assistive_;
  std::vector<int32_t> order_;
  std::map<int32_t, int32_t> parents_;
  std::optional<std::vector<int32_t>> listed_;
};

}  // namespace kestrova::fakes
