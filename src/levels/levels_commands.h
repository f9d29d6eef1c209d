#pragma once
// The bodies of the commands levels_full and levels_restore. The bridge reads
// the (empty) arguments and runs the caller-page check first; these bodies are
// the blocking work that follows it, meant for the pool for blocking work.
// Both return JSON null; a failure of the work itself (an exception) becomes
// the command's error with the exception's text.

#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "ports/audio_levels.h"
#include "ports/mixer.h"

namespace kestrova::levels {

// The one process-wide slot holding the levels saved by levels_full until
// levels_restore puts them back. Its mutex is held only to test-and-store or
// to take, never while the mixer works.
class SavedLevels {
 public:
  constexpr SavedLevels() = default;
  SavedLevels(const SavedLevels&) = delete;
  SavedLevels& operator=(const SavedLevels&) = delete;

  // Stores LEVELS only when the slot is empty; true when it was stored.
  bool store_if_empty(const ports::AudioLevels& levels);

  // Takes the content out; the slot is empty afterwards.
  std::optional<ports::AudioLevels> take();

 private:
  std::mutex mutex_;
  std::optional<ports::AudioLevels> levels_;
};

// The slot the application's commands use. Empty at start.
extern constinit SavedLevels SAVED_LEVELS;

// Reads the levels (on every call), raises them to full, then saves what was
// read unless levels are already saved. A failed reading saves nothing.
Result<nlohmann::json> levels_full(ports::Mixer& mixer, SavedLevels& saved);

// Takes the saved levels out of SAVED and, when there were any, sets them
// again. Without saved levels nothing happens.
Result<nlohmann::json> levels_restore(ports::Mixer& mixer, SavedLevels& saved);

}  // namespace kestrova::levels
