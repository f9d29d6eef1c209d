#pragma once
// Turning bytes the system hands over into text that is valid UTF-8.

#include <string>
#include <string_view>

namespace kestrova::environment {

// BYTES decoded as UTF-8, each invalid sequence replaced with U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace kestrova::environment
