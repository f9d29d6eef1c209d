#pragma once
// The active monitors of the X display as RandR 1.5 reports them (a monitor
// added with `xrandr --setmonitor` counts too), asked over the held display
// connection.

#include "ports/display_counter.h"

namespace kestrova::linux_platform {

class RandrDisplayCounter final : public ports::DisplayCounter {
 public:
  Result<std::size_t> active_monitors() const override;
};

}  // namespace kestrova::linux_platform
