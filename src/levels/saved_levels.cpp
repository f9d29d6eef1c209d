#include "levels/saved_levels.h"

#include <utility>

namespace kestrova::levels {

constinit SavedLevels SAVED_LEVELS;

bool SavedLevels::store_if_empty(const AudioLevels& levels) {
  std::lock_guard lock(mutex_);
  if (levels_) return false;
  levels_ = levels;
  return true;
}

std::optional<AudioLevels> SavedLevels::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(levels_, std::nullopt);
}

}  // namespace kestrova::levels
