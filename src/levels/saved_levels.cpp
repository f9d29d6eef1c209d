/*
 * Guards a single optional with a mutex, so that the first stored reading stays until it is taken.
 */
#include "levels/saved_levels.h"

#include <utility>

namespace kestrova::levels {

constinit SavedLevels SAVED_LEVELS;

bool SavedLevels::store_if_empty(const ports::AudioLevels& levels) {
  std::lock_guard lock(mutex_);
  if (levels_) return false;
  levels_ = levels;
  return true;
}

std::optional<ports::AudioLevels> SavedLevels::take() {
  std::lock_guard lock(mutex_);
  // Moving out of the optional alone would leave it engaged, and later stores would be turned
  // away.
  return std::exchange(levels_, std::nullopt);
}

}  // namespace kestrova::levels
