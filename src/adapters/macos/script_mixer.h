#pragma once
// The mixer that drives the sound settings through AppleScript texts run by
// the system's script runner (the macOS edition's mixer).

#include <optional>
#include <string>

#include "adapters/macos/osascript_runner.h"
#include "ports/audio_levels.h"
#include "ports/mixer.h"

namespace kestrova::levels {

// Runs READ_LEVELS_SCRIPT and reads its output; nothing when the runner gives
// nothing.
std::optional<ports::AudioLevels> read_audio_levels(const std::string& runner = std::string(kOsascriptPath));

class ScriptMixer final : public ports::Mixer {
 public:
  explicit ScriptMixer(std::string runner = std::string(kOsascriptPath));

  std::optional<ports::AudioLevels> read_levels() override;
  void raise_to_full() override;
  void restore_levels(const ports::AudioLevels& levels) override;

 private:
  std::string runner_;
};

}  // namespace kestrova::levels
