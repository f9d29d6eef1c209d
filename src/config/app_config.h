#pragma once
// The configuration built into the executable: identity, the security policy
// of the start page, the URL scheme and the command permissions.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/url/url.h"

namespace kestrova::config {

struct Identity {
  std::string_view product_name;
  std::string_view main_binary_name;
  std::string_view version;  // the package version, "2.0.0"
  std::string_view identifier;
  std::string_view authors;
  std::string_view description;
  std::string_view code_name;
};
const Identity& identity();

// The platform name this edition reports to pages and in its reports.
inline constexpr std::string_view kPlatformName = "linux";

// The sixteen command names, in registration order.
std::span<const std::string_view> command_names();
bool is_command(std::string_view name);
// "allow-" / "deny-" + the command name with '_' turned into '-'.
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// Content-Security-Policy of the start page, directive → sources, in order.
std::span<const std::pair<std::string_view, std::string_view>> content_security_policy();
// The header value: directives joined by "; ", with EXTRA_SCRIPT_HASHES
// appended to script-src.
std::string content_security_policy_header(std::span<const std::string> extra_script_hashes);

// The URL schemes the application answers to ("kestrova").
std::span<const std::string_view> url_schemes();

// The one window of the application.
inline constexpr std::string_view kMainWindow = "main";

// Whether a page in window WINDOW_LABEL, showing PAGE, may call COMMAND: the
// built-in capability (asset pages of main: core + shell_info, shell_start_url)
// together with the run-time site capability (site pages and asset pages of
// main: every command).
bool is_command_granted(std::string_view window_label, const url::Url& page, std::string_view command);

// The remote URL patterns of the site capability: each allowed origin + "/*".
std::vector<std::string> site_capability_patterns();

}  // namespace kestrova::config
