#pragma once
// Where the start page goes first, and the deep link a site page takes.

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/shell_state.h"
#include "url/url.h"

namespace kestrova::shell {

// The full URL the start page opens: the pending link's page, or /login.
Result<nlohmann::ordered_json> shell_start_url(Shell& shell);
// Takes the pending link (canonical form) or null; a site page CALLER also
// asks for further links as events.
Result<nlohmann::ordered_json> shell_take_deep_link(Shell& shell, const url::Url& caller);

}  // namespace kestrova::shell
