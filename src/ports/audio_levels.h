#pragma once
// The sound levels read from the system. Each part is optional: it is absent
// when reading that one setting failed (for example a machine without an
// input device has no input volume).

#include <cstdint>
#include <optional>

namespace kestrova::ports {

struct AudioLevels {
  std::optional<std::uint8_t> output;  // output volume, 0..100
  std::optional<bool> output_muted;
  std::optional<std::uint8_t> input;  // input volume, 0..100

  friend bool operator==(const AudioLevels&, const AudioLevels&) = default;
};

}  // namespace kestrova::ports
