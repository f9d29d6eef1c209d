#pragma once
// The machine and stores of a platform whose desktop a test fakes itself: an
// ordinary machine, no sound server, an empty keyring; and a platform of a
// test's own desktop ports with them.

#include <optional>
#include <string>
#include <string_view>

#include "ports/platform.h"

namespace kestrova::fakes {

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

}  // namespace kestrova::fakes
