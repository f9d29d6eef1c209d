#pragma once
// One application in the list the website sees.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova::apps {

struct RunningApp {
  int32_t pid = 0;
  std::string name;
  bool closable = false;
  std::optional<std::string> bundle_id;  // used while the list is built, never shown

  bool operator==(const RunningApp&) const = default;
};

// {"pid","name","closable"} in that order.
nlohmann::ordered_json to_json(const RunningApp& app);
nlohmann::ordered_json to_json(const std::vector<RunningApp>& apps);

}  // namespace kestrova::apps
