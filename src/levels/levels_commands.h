#pragma once
// The bodies of the commands levels_full and levels_restore. The bridge reads
// the (empty) arguments and runs the caller-page check first; these bodies are
// the blocking work that follows it, meant for the pool for blocking work.
// Both return JSON null; a failure of the work itself (an exception) becomes
// the command's error with the exception's text.

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "levels/saved_levels.h"
#include "ports/mixer.h"

namespace kestrova::levels {

// Reads the levels (on every call), raises them to full, then saves what was
// read unless levels are already saved. A failed reading saves nothing.
Result<nlohmann::json> levels_full(ports::Mixer& mixer, SavedLevels& saved);

// Takes the saved levels out of SAVED and, when there were any, sets them
// again. Without saved levels nothing happens.
Result<nlohmann::json> levels_restore(ports::Mixer& mixer, SavedLevels& saved);

}  // namespace kestrova::levels
