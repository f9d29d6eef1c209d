/*
 * Turns a monitor query that may be absent or fail into a plain number.
 */
#include "environment/displays.h"

#include <algorithm>
#include <limits>

namespace kestrova::environment {

uint32_t count_displays(const DisplayCounter* counter) {
  if (counter == nullptr) return 1;
  const Result<std::size_t> monitors = counter->active_monitors();
  if (!monitors) return 1;
  // Clamped before the cast: a 64-bit count of 4294967296 would otherwise narrow to 0.
  const std::size_t capped = std::min<std::size_t>(*monitors, std::numeric_limits<uint32_t>::max());
  return std::max<uint32_t>(1, static_cast<uint32_t>(capped));
}

}  // namespace kestrova::environment
