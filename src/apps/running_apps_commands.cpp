#include "apps/running_apps_commands.h"

#include "apps/running_apps.h"

namespace kestrova::apps {

nlohmann::ordered_json running_apps_result(const AppsPlatform& platform) {
  return to_json(list_running_apps(platform));
}

nlohmann::ordered_json close_apps_result(const std::vector<int32_t>& pids, bool force, const AppsPlatform& platform,
                                         const ClosingTimes& times) {
  return to_json(close_apps_and_wait(platform, pids, force, times));
}

}  // namespace kestrova::apps
