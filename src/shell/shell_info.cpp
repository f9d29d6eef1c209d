#include "shell/shell_info.h"

#include <string>

#include "config/app_config.h"
#include "config/site.h"

namespace kestrova::shell {

nlohmann::ordered_json shell_info() {
  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["appVersion"] = std::string(config::identity().version);
  info["os"] = std::string(config::kPlatformName);
  info["site"] = config::site_url();
  // The signing key is compiled in, so it is always there.
  info["keyConfigured"] = true;
  return info;
}

}  // namespace kestrova::shell
