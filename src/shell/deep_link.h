#pragma once
// Links handed to the application (kestrova: links, site pages).

#include <string>
#include <vector>

#include "lib/app_context.h"

namespace kestrova::shell {

inline constexpr std::string_view kDeepLinkEventName = "shell://deep-link";

// Called on the main thread for each link, in the order received.
void handle_deep_link(AppContext& app, std::string link);
// Links opened while the application runs, as one notification: when any of
// them is not a URL the whole notification is ignored.
void handle_opened_links(AppContext& app, const std::vector<std::string>& links);

}  // namespace kestrova::shell
