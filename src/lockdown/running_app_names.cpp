/*
 * Lists the running applications and moves out their names, keeping the list's order and any
 * duplicates.
 */
#include "lockdown/running_app_names.h"

#include "apps/running_apps.h"

namespace kestrova::lockdown {

std::vector<std::string> running_app_names(const apps::AppsPlatform& platform) {
  std::vector<std::string> names;
  for (auto& app : apps::list_running_apps(platform)) names.push_back(std::move(app.name));
  return names;
}

}  // namespace kestrova::lockdown
