#pragma once
// Which callers the web view lets through to the commands and which pages get
// events. A command request is judged by its Origin header — set by the web
// engine, naming the frame that sent it, and not forgeable by page scripts —
// and by the window of the web view it came from.

#include <optional>
#include <string_view>

#include "url/url.h"

namespace kestrova::app {

// The URL "<origin>/" for an Origin header in canonical serialised form
// ("scheme://host[:port]"); nothing for "null", an empty or unparsable value,
// or anything carrying more than an origin.
std::optional<url::Url> origin_page(std::string_view origin_header);

// Whether a page in the window WINDOW_LABEL showing PAGE may call COMMAND:
// the start page and the site's pages in `main` may call every command.
bool page_may_call(std::string_view window_label, const url::Url& page, std::string_view command);

// Whether a request for COMMAND with ORIGIN_HEADER from a web view of the
// window WINDOW_LABEL may reach the command handler.
bool origin_may_call(std::string_view window_label, std::string_view origin_header, std::string_view command);

// Whether the caller holds a grant for at least one command (decides whether
// it may read the web view's own errors, such as a name that is not a command).
bool origin_holds_any_grant(std::string_view window_label, std::string_view origin_header);

// Whether the page PAGE in the window WINDOW_LABEL may receive events: the
// same pages that hold command grants.
bool page_receives_events(std::string_view window_label, const url::Url& page);

}  // namespace kestrova::app
