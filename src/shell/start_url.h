#pragma once
// Where the start page goes first, and the deep link a site page takes.

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/deep_link_state.h"
#include "url/url.h"

namespace kestrova::shell {

// The full URL the start page opens: the pending link's page, or /login.
Result<nlohmann::ordered_json> shell_start_url(DeepLinkState& deep_links);
// Takes the pending link (canonical form) or null; a site page CALLER also
// asks for further links as events.
Result<nlohmann::ordered_json> shell_take_deep_link(DeepLinkState& deep_links, const url::Url& caller);

}  // namespace kestrova::shell
