#pragma once
// A quiet machine for tests of the application layer: no processes but our
// own, no windows, an empty keyring, no sound server, no displays.

#include <optional>
#include <string>
#include <vector>

#include "ports/platform.h"

namespace kestrova::fakes {

class QuietProcessTable final : public ports::ProcessTable {
 public:
  std::vector<int32_t> process_ids() const override { return {current_pid()}; }
  std::optional<ports::ProcessStat> process_stat(int32_t) const override {
    return ports::ProcessStat{"kestrova", 'S', 0};
  }
  std::optional<std::string> system_program_name(int32_t) const override { return std::nullopt; }
  std::optional<uint32_t> process_uid(int32_t) const override { return current_uid(); }
  uint32_t current_uid() const override { return 1000; }
  int32_t current_pid() const override { return 4242; }
};

class QuietWorkspace final : public ports::Workspace {
 public:
  std::vector<ports::WorkspaceApp> regular_apps() const override { return {}; }
  bool request_close_windows(int32_t) const override { return false; }
};

class QuietSignals final : public ports::ProcessSignals {
 public:
  bool is_alive(int32_t) const override { return false; }
  void terminate(int32_t) const override {}
  void kill(int32_t) const override {}
};

class QuietFacts final : public ports::SystemFacts {
 public:
  std::string machine_model() const override { return "Test Machine"; }
  std::optional<bool> hypervisor_present() const override { return false; }
};

class NoMixer final : public ports::Mixer {
 public:
  std::optional<ports::AudioLevels> read_levels() override { return std::nullopt; }
  void raise_to_full() override {}
  void restore_levels(const ports::AudioLevels&) override {}
};

class EmptyKeyring final : public ports::SecretItems {
 public:
  Result<std::optional<std::string>> find(std::string_view) override { return std::optional<std::string>(); }
  Status write(std::string_view, std::string_view) override { return ok_status(); }
  Result<bool> remove(std::string_view) override { return false; }
};

// The machine and stores of a platform, for tests that fake its desktop
// themselves: an ordinary machine, no sound server, an empty keyring.
struct QuietStores {
  QuietFacts facts;
  NoMixer mixer;
  EmptyKeyring keyring;
};

// A platform of the three ports every desktop has and STORES; a test sets
// the optional ports it looks at on the result.
inline ports::Platform platform_of(const ports::ProcessTable& processes, const ports::Workspace& workspace,
                                   const ports::ProcessSignals& signals, QuietStores& stores) {
  return ports::Platform{.processes = processes,
                         .workspace = workspace,
                         .signals = signals,
                         .system_facts = stores.facts,
                         .secrets = stores.keyring,
                         .mixer = stores.mixer};
}

struct QuietMachine {
  QuietProcessTable processes;
  QuietWorkspace workspace;
  QuietSignals signals;
  QuietStores stores;
  ports::Platform platform = platform_of(processes, workspace, signals, stores);
};

}  // namespace kestrova::fakes
