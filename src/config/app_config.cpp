/*
 * Holds the built-in identity and the start page's security policy as compile-time constants, and
 * joins the policy into one header value on request. The references and spans handed out point at
 * static storage, so they stay valid for the whole run.
 */
#include "config/app_config.h"

#include <array>

#ifndef KESTROVA_PACKAGE_VERSION
#error "KESTROVA_PACKAGE_VERSION is the project's version, set by the build"
#endif

namespace kestrova::config {
namespace {

constexpr Identity kIdentity{
    .product_name = "Kestrova",
    .version = KESTROVA_PACKAGE_VERSION,
    .identifier = "com.kestrova.app",
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kContentSecurityPolicy = {{
    {"connect-src", "'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:*"},
    {"default-src", "'self'"},
    {"font-src", "'self'"},
    {"img-src", "'self' data:"},
    {"script-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
}};

}  // namespace

const Identity& identity() { return kIdentity; }

std::span<const std::pair<std::string_view, std::string_view>> content_security_policy() {
  return kContentSecurityPolicy;
}

// Starts from the constant table on each call, so hashes given once never carry over to the next
// header.
std::string content_security_policy_header(std::span<const std::string> extra_script_hashes) {
  std::string header;
  for (const auto& [directive, sources] : kContentSecurityPolicy) {
    if (!header.empty()) header += "; ";
    header.append(directive).append(" ").append(sources);
    // Hashes must go in before the next directive's "; ": one hash H gives "script-src 'self' H;
    // style-src ...".
    if (directive == "script-src") {
      for (const auto& hash : extra_script_hashes) header.append(" ").append(hash);
    }
  }
  return header;
}

}  // namespace kestrova::config
