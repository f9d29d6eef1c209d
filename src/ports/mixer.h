#pragma once
// What the level commands need from the machine's sound settings. Calls block
// (they run on the pool for blocking work) and never report failure: a setting
// that cannot be read is absent, one that cannot be written is left alone.

#include <optional>

#include "ports/audio_levels.h"

namespace kestrova::ports {

class Mixer {
 public:
  virtual ~Mixer() = default;

  // The current levels, or nothing when the sound settings could not be
  // reached at all.
  virtual std::optional<AudioLevels> read_levels() = 0;

  // Unmutes the output and sets output and input volume to 100.
  virtual void raise_to_full() = 0;

  // Sets again every part of LEVELS that is present.
  virtual void restore_levels(const AudioLevels& levels) = 0;
};

}  // namespace kestrova::ports
