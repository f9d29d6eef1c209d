#pragma once
// The main window's navigation and new-window decisions.

#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "url/url.h"

namespace kestrova::shell {

// Whether the main window may load URL (a top-level navigation).
bool allow_navigation(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url);

enum class NewWindowDecision { Allow, Deny };
// A page asks for a new window showing URL.
NewWindowDecision decide_new_window(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url);

}  // namespace kestrova::shell
