#include "apps/running_app_names.h"

#include "apps/running_apps.h"

namespace kestrova::apps {

std::vector<std::string> running_app_names(const AppsPlatform& platform) {
  std::vector<std::string> names;
  for (auto& app : list_running_apps(platform)) names.push_back(std::move(app.name));
  return names;
}

}  // namespace kestrova::apps
