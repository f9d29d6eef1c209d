#pragma once
// Where the start page goes first, and the deep link a site page takes.

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/deep_link_state.h"
#include "url/url.h"

namespace kestrova::shell {

// The full URL the start page opens: the pending link's page, or /login.
// The link is not taken: the start page asks again after every failed probe.
Result<nlohmann::ordered_json> shell_start_url(DeepLinkState& deep_links);
// The main window's main frame goes from SHOWN_PAGE to TARGET, and the site
// has answered. When that is the start page leaving for the site, the link
// it was offered has been reached and stops waiting; a link that arrived
// since keeps waiting for the page that opens.
void on_main_frame_navigation(DeepLinkState& deep_links, const url::Url& shown_page, const url::Url& target);
// Takes the pending link (canonical form) or null; a site page CALLER also
// asks for further links as events.
Result<nlohmann::ordered_json> shell_take_deep_link(DeepLinkState& deep_links, const url::Url& caller);

}  // namespace kestrova::shell
