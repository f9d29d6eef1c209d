#include "config/app_config.h"

#include <algorithm>
#include <array>

#include "config/site.h"

namespace kestrova::config {
namespace {

constexpr Identity kIdentity{
    .product_name = "Kestrova",
    .main_binary_name = "Kestrova",
    .version = "2.0.0",
    .identifier = "com.kestrova.app",
    .authors = "Kestrova",
    .description = "Kestrova desktop app: the secure browser (Linux)",
    .code_name = "kestrova",
};

// Registration order: the order of the command table and of the permissions.
constexpr std::array<std::string_view, 16> kCommandNames = {
    "lockdown_enter", "lockdown_exit",      "lockdown_status",      "secure_get",
    "secure_set",     "secure_remove",      "secure_sign",          "secure_environment",
    "shell_info",     "shell_start_url",    "shell_take_deep_link", "shell_open_external",
    "running_apps",   "close_apps",         "levels_full",          "levels_restore",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kContentSecurityPolicy = {{
    {"connect-src", "'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:*"},
    {"default-src", "'self'"},
    {"font-src", "'self'"},
    {"img-src", "'self' data:"},
    {"script-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
}};

constexpr std::array<std::string_view, 1> kUrlSchemes = {"kestrova"};

// The commands the built-in capability grants to the asset pages of `main`
// on its own; the site capability adds the rest at run time.
constexpr std::array<std::string_view, 2> kBuiltInCommands = {"shell_info", "shell_start_url"};

std::string permission(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (char c : command) name.push_back(c == '_' ? '-' : c);
  return name;
}

// Pages served from the application's own assets. Only the asset scheme
// counts here: an http(s)://app.localhost page would be served by whatever
// listens on the loopback interface, not by this application.
bool is_asset_page(const url::Url& page) {
  const auto host = page.host();
  return page.scheme() == kAssetScheme && host && *host == "localhost";
}

}  // namespace

const Identity& identity() { return kIdentity; }

std::span<const std::string_view> command_names() { return kCommandNames; }

bool is_command(std::string_view name) {
  return std::find(kCommandNames.begin(), kCommandNames.end(), name) != kCommandNames.end();
}

std::string allow_permission(std::string_view command) { return permission("allow-", command); }
std::string deny_permission(std::string_view command) { return permission("deny-", command); }

std::span<const std::pair<std::string_view, std::string_view>> content_security_policy() {
  return kContentSecurityPolicy;
}

std::string content_security_policy_header(std::span<const std::string> extra_script_hashes) {
  std::string header;
  for (const auto& [directive, sources] : kContentSecurityPolicy) {
    if (!header.empty()) header += "; ";
    header.append(directive).append(" ").append(sources);
    if (directive == "script-src") {
      for (const auto& hash : extra_script_hashes) header.append(" ").append(hash);
    }
  }
  return header;
}

std::span<const std::string_view> url_schemes() { return kUrlSchemes; }

std::vector<std::string> site_capability_patterns() {
  std::vector<std::string> patterns;
  for (auto& origin : allowed_origins()) patterns.push_back(origin + "/*");
  return patterns;
}

bool is_command_granted(std::string_view window_label, const url::Url& page, std::string_view command) {
  if (window_label != kMainWindow || !is_command(command)) return false;
  const bool asset_page = is_asset_page(page);
  const bool built_in = asset_page && std::find(kBuiltInCommands.begin(), kBuiltInCommands.end(), command) !=
                                          kBuiltInCommands.end();
  // The site capability covers the asset pages too, so together both kinds
  // of page reach all sixteen commands and every other page none.
  const bool site_capability = asset_page || is_site_url(page);
  return built_in || site_capability;
}

}  // namespace kestrova::config
