#pragma once
// Turning kestrova: links and links to site pages into site paths.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::shell {

inline constexpr std::string_view kDeepLinkPrefix = "kestrova:/";
inline constexpr std::size_t kMaxLinkPathBytes = 2048;

// "/path[?query][#fragment]" for a kestrova: link or a URL on the site;
// nothing for anything else, an over-long path or one with control characters.
// The path ends with "/" only when it is "/", never ends with white space
// (it is percent-encoded), and kDeepLinkPrefix + path parses back to it.
std::optional<std::string> parse_deep_link(std::string_view link);
// "/auth/callback?..." with a code= or error= parameter.
bool is_auth_callback(std::string_view path);

}  // namespace kestrova::shell
