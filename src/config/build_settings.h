#pragma once
// The build settings, fixed when the application is built. Each executable
// links exactly one generated copy (see cmake/BuildSettings.cmake); nothing at
// run time overrides them.

#include <span>
#include <string_view>

namespace kestrova::build_settings {

// The site URL setting, as given (not normalised).
std::string_view site_url();
// Its built-in default, the website's https address.
std::string_view site_url_default();
// A second origin that also counts as the site; empty when none.
std::string_view extra_origin();
// The outside hosts in order: challenge service, payment gateway.
std::span<const std::string_view> outside_hosts();
// The build-number text, parsed by the desktop identity at start-up.
std::string_view build_number();
// Two shares whose byte-wise XOR is the request-signing key.
std::span<const unsigned char, 64> signing_key_share_a();
std::span<const unsigned char, 64> signing_key_share_b();
// True when configure generated a development key because none was given.
bool signing_key_is_development();

}  // namespace kestrova::build_settings
