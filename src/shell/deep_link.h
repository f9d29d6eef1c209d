#pragma once
// Links handed to the application (kestrova: links, site pages), and
// launches that bring the main window back to the user.

#include <string>
#include <vector>

#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "shell/deep_link_state.h"

namespace kestrova::shell {

inline constexpr std::string_view kDeepLinkEventName = "shell://deep-link";

// Brings the window `main` back to the user: unminimize, show, focus, in that
// order; each error is ignored and the next step still done.
void bring_main_window_to_front(webview::App& app);

// Called on the main thread for each link, in the order received.
void handle_deep_link(webview::App& app, const lockdown::Lockdown& lockdown, DeepLinkState& deep_links,
                      std::string link);
// Links opened while the application runs, as one notification: when any of
// them is not a URL the whole notification is ignored.
void handle_opened_links(webview::App& app, const lockdown::Lockdown& lockdown, DeepLinkState& deep_links,
                         const std::vector<std::string>& links);

}  // namespace kestrova::shell
