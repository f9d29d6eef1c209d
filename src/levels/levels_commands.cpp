#include "levels/levels_commands.h"

#include <exception>
#include <optional>
#include <utility>

namespace kestrova::levels {

namespace {

template <typename Work>
Result<nlohmann::json> run_work(Work&& work) {
  try {
    work();
    return nlohmann::json(nullptr);
  } catch (const std::exception& e) {
    return error(e.what());
  } catch (...) {
    return error("unknown failure");
  }
}

}  // namespace

constinit SavedLevels SAVED_LEVELS;

bool SavedLevels::store_if_empty(const ports::AudioLevels& levels) {
  std::lock_guard lock(mutex_);
  if (levels_) return false;
  levels_ = levels;
  return true;
}

std::optional<ports::AudioLevels> SavedLevels::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(levels_, std::nullopt);
}

Result<nlohmann::json> levels_full(ports::Mixer& mixer, SavedLevels& saved) {
  return run_work([&] {
    // Read before raising: the reading is what a later restore goes back to.
    std::optional<ports::AudioLevels> reading = mixer.read_levels();
    mixer.raise_to_full();
    // The first reading is kept until a restore; a later one is dropped.
    if (reading) saved.store_if_empty(*reading);
  });
}

Result<nlohmann::json> levels_restore(ports::Mixer& mixer, SavedLevels& saved) {
  return run_work([&] {
    std::optional<ports::AudioLevels> taken = saved.take();
    if (taken) mixer.restore_levels(*taken);
  });
}

}  // namespace kestrova::levels
