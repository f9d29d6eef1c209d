#include "apps/running_app.h"

namespace kestrova::apps {

nlohmann::ordered_json to_json(const RunningApp& app) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["pid"] = app.pid;
  object["name"] = app.name;
  object["closable"] = app.closable;
  return object;
}

nlohmann::ordered_json to_json(const std::vector<RunningApp>& apps) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const RunningApp& app : apps) array.push_back(to_json(app));
  return array;
}

}  // namespace kestrova::apps
