#include "apps/running_apps_commands.h"

#include "apps/running_apps.h"
#include "apps/watch_process_snapshot.h"

namespace kestrova::apps {

nlohmann::ordered_json running_apps_result(const AppsPlatform& platform) {
  // One reading of the process table serves every part of the listing.
  const WatchProcessSnapshot snapshot(platform.processes);
  return to_json(list_running_apps(AppsPlatform{snapshot, platform.workspace, platform.signals, platform.cgroups,
                                                platform.desktop_entries, platform.compositor_clients}));
}

nlohmann::ordered_json close_apps_result(const std::vector<int32_t>& pids, bool force, const AppsPlatform& platform,
                                         const ClosingTimes& times) {
  return to_json(close_apps_and_wait(platform, pids, force, times));
}

}  // namespace kestrova::apps
