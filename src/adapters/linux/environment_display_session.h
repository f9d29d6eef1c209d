#pragma once
// The display session as the session's environment describes it
// (XDG_SESSION_TYPE, else whether WAYLAND_DISPLAY is set; XDG_CURRENT_DESKTOP),
// for when the toolkit has no display to ask.

#include <functional>
#include <optional>
#include <string>

#include "ports/display_session.h"

namespace kestrova::linux_platform {

using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// READ defaults to the process environment.
ports::DisplaySessionInfo session_from_environment(const EnvironmentReader& read = {});

}  // namespace kestrova::linux_platform
