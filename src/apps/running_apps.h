#pragma once
// The user's running applications: regular desktop applications first, then
// processes the catalogue knows, without the application itself, other
// users' processes and protected software.

#include <string>
#include <string_view>
#include <vector>

#include "apps/running_app.h"
#include "ports/apps_platform.h"

namespace kestrova::apps {

// Sorted by display_sort_key of the name, then by pid.
std::vector<RunningApp> list_running_apps(const AppsPlatform& platform);

// NAME with full Unicode lowercasing (root locale), compared byte by byte.
std::string display_sort_key(std::string_view name);

}  // namespace kestrova::apps
