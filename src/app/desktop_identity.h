#pragma once
// The frozen page global `__KESTROVA_DESKTOP__` by which every page of the
// main window learns it runs inside the desktop application.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::app {

// The version of the interface pages talk to (the identity and the bridge),
// not of the application: it stays the same from one package to the next,
// and pages may compare it. The application's own is the package version
// (config::identity().version), which --version, shell_info and the package
// give.
inline constexpr std::string_view kDesktopVersion = "1.0.0";

// TEXT as a double-quoted JavaScript string literal: '"' and '\' escaped,
// newline, tab and carriage return as \n \t \r, other control characters
// (C0, DEL, C1) as \uXXXX; everything else as it is.
std::string js_string_literal(std::string_view text);

// The build-number text trimmed of white space, as an unsigned 32-bit
// decimal with an optional leading '+'; 0 when it does not parse.
std::uint32_t parse_build_number(std::string_view text);

std::string desktop_identity_script(std::string_view site, std::uint32_t build);
// The script for this build: the site URL and the built-in build number.
std::string desktop_identity_script();

}  // namespace kestrova::app
