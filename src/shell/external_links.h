#pragma once
// Links that leave the application: handed to the desktop's default handler.

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "ports/webview/opener.h"
#include "url/url.h"

namespace kestrova::shell {

// Opens URL outside; a failure is one line on standard error, nothing else.
void open_externally(webview::Opener& opener, const url::Url& url);
// The website asks for a link to be opened outside the application.
Result<nlohmann::ordered_json> shell_open_external(webview::App& app, const lockdown::Lockdown& lockdown,
                                                   std::string_view url_text);

}  // namespace kestrova::shell
