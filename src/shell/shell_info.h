#pragma once
// Who the application is, as the site asks for it with shell_info. Keys are in
// a fixed order; write the result with dump() for the compact form.

#include <nlohmann/json.hpp>

namespace kestrova::shell {

// {"appVersion","os","site","keyConfigured"}
nlohmann::ordered_json shell_info();

}  // namespace kestrova::shell
