#pragma once
// Links that leave the application: handed to the desktop's default handler.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "ports/webview/opener.h"
#include "url/url.h"

namespace kestrova::shell {

// The text of URL as it is handed to the desktop: its serialisation, without
// the attach and attachment parameters of a mailto: URL (some mail programs
// attach the local files they name) and without a mailto: URL's fragment
// (some read it as more parameters).
std::string external_link_text(const url::Url& url);
// Opens URL outside; a failure is one line on standard error, nothing else.
// Where links reach no desktop (the kiosk test session), nothing is opened:
// the site hears of it as a refused navigation.
void open_externally(webview::App& app, const url::Url& url);
// The website asks for a link to be opened outside the application.
Result<nlohmann::ordered_json> shell_open_external(webview::App& app, const lockdown::Lockdown& lockdown,
                                                   std::string_view url_text);

}  // namespace kestrova::shell
