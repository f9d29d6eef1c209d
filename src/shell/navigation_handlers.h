#pragma once
// The navigation and new-window decisions of the main window and of the
// windows pages open.

#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "shell/navigation_policy.h"
#include "url/url.h"

namespace kestrova::shell {

// Whether the main window may load URL (a top-level navigation).
bool allow_navigation(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url,
                      const NavigationContext& context);

// Whether a second window (one a page opened) may load URL; a page of the
// site goes to the main window instead.
bool allow_second_window_navigation(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url,
                                    const NavigationContext& context);

enum class NewWindowDecision { Allow, Deny };
// A page asks for a new window showing URL; USER_GESTURE: the user clicked.
NewWindowDecision decide_new_window(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url,
                                    bool user_gesture);

}  // namespace kestrova::shell
