#pragma once
// The main window's navigation and new-window decisions.

#include "lib/app_context.h"
#include "platform/url/url.h"

namespace kestrova::shell {

// Whether the main window may load URL (a top-level navigation).
bool allow_navigation(AppContext& app, const url::Url& url);

enum class NewWindowDecision { Allow, Deny };
// A page asks for a new window showing URL.
NewWindowDecision decide_new_window(AppContext& app, const url::Url& url);

}  // namespace kestrova::shell
