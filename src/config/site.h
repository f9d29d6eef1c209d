#pragma once
// Which website the application shows and which pages count as it. Pure
// functions of the build settings; safe on any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace kestrova::config {

// The scheme on which the application serves its own start page.
inline constexpr std::string_view kAssetScheme = "app";

// The origin of an http(s) URL with a host (scheme "://" host [":" port]);
// nothing for any other URL.
std::optional<std::string> origin_of(const url::Url& url);
// The site origin (falls back to the built-in default when the setting is
// empty, unparsable, not http(s) or without a host).
std::string site_url();
// The site origin, then the extra origin when it qualifies and differs.
std::vector<std::string> allowed_origins();
bool is_site_url(const url::Url& url);
// app://localhost/..., where the application serves its start page.
bool is_start_page_url(const url::Url& url);
// A site-relative path as a URL on the site; never leaves the site host.
url::Url page_url(std::string_view path);

}  // namespace kestrova::config
