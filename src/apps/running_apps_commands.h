#pragma once
// The bodies of the running_apps and close_apps commands, after the command
// table has read the arguments and checked the calling page. They block and
// belong on the pool for blocking work.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/app_closing.h"
#include "ports/apps_platform.h"

namespace kestrova::apps {

// The running applications as a JSON array of {"pid","name","closable"}.
nlohmann::ordered_json running_apps_result(const AppsPlatform& platform);

// Closes the requested applications and answers the list taken at the end.
nlohmann::ordered_json close_apps_result(const std::vector<int32_t>& pids, bool force, const AppsPlatform& platform,
                                         const ClosingTimes& times = {});

}  // namespace kestrova::apps
