#pragma once
// The configuration built into the executable: identity, the platform name,
// the security policy of the start page and the window label.

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::config {

struct Identity {
  std::string_view product_name;
  std::string_view version;     // the package version: the project's, "2.0.0"
  std::string_view identifier;  // the application id
};
const Identity& identity();

// The platform name this edition reports to pages and in its reports.
inline constexpr std::string_view kPlatformName = "linux";

// Content-Security-Policy of the start page, directive → sources, in order.
std::span<const std::pair<std::string_view, std::string_view>> content_security_policy();
// The header value: directives joined by "; ", with EXTRA_SCRIPT_HASHES
// appended to script-src.
std::string content_security_policy_header(std::span<const std::string> extra_script_hashes);

// The one window of the application.
inline constexpr std::string_view kMainWindow = "main";

}  // namespace kestrova::config
