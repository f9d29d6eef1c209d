#pragma once
// The display count the website sees: never below one.

#include <cstdint>

#include "ports/display_counter.h"

namespace kestrova::environment {

// 1 when COUNTER is absent or its query fails; otherwise the monitor count,
// raised to 1 when it is 0.
uint32_t count_displays(const DisplayCounter* counter);

}  // namespace kestrova::environment
