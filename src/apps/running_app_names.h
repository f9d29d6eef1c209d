#pragma once
// The names lockdown entry reports when it refuses to start: the user's
// running applications, in the list's order. Blocks; run it on the pool for
// blocking work.

#include <string>
#include <vector>

#include "ports/apps_platform.h"

namespace kestrova::apps {

std::vector<std::string> running_app_names(const AppsPlatform& platform);

}  // namespace kestrova::apps
