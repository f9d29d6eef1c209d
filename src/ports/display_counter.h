#pragma once
// How many displays (monitors) the desktop spans.

#include <cstddef>

#include "base/result.h"

namespace kestrova::ports {

class DisplayCounter {
 public:
  virtual ~DisplayCounter() = default;

  // The number of active monitors, or an error when there is no display
  // to ask or the query fails.
  virtual Result<std::size_t> active_monitors() const = 0;
};

}  // namespace kestrova::ports
