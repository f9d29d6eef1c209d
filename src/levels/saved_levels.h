#pragma once
// The one process-wide slot holding the levels saved by levels_full until
// levels_restore puts them back. Its mutex is held only to test-and-store or
// to take, never while the mixer works.

#include <mutex>
#include <optional>

#include "ports/audio_levels.h"

namespace kestrova::levels {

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

}  // namespace kestrova::levels
