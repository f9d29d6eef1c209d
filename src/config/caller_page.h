#pragma once
// The check by which commands refuse pages that are neither the site nor the
// start page. It judges the page the web view shows when the command runs.

#include "base/result.h"
#include "url/url.h"

namespace kestrova::config {

inline constexpr std::string_view kNotAllowedFromThisPage = "not allowed from this page";

// PAGE is what the web view reports for its current page: its URL, or the
// shell's error text when the URL cannot be read.
Result<url::Url> caller_page_url(const Result<url::Url>& page);
Status check_caller_page(const Result<url::Url>& page);

}  // namespace kestrova::config
