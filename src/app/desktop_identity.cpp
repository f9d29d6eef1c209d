/*
 * Builds the JavaScript statement that gives a page its identity object. The site URL and the
 * build text come from configuration; the build text is parsed into a number and joined in as bare
 * digits, while the strings go through the literal writer. That writer also quotes the origins,
 * token and event data of the other page scripts, so its escaping decides whether those scripts
 * stay well formed.
 */
#include "app/desktop_identity.h"

#include <cstdio>

#include "base/text.h"
#include "config/app_config.h"
#include "config/build_settings.h"
#include "config/site.h"

namespace kestrova::app {

namespace {

void append_u_escape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  out += buf;
}

}  // namespace

std::string js_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned because plain char may be signed: a UTF-8 byte such as 0xC3 would then be
    // negative and pass the test for codes below 0x20.
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      append_u_escape(out, c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // U+0080..U+009F, the C1 controls, encoded as C2 80..C2 9F.
      append_u_escape(out, static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::uint32_t parse_build_number(std::string_view text) {
  text = text::trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Tested after each digit, so the value is at most 4294967295 before the next multiplication
    // and the 64-bit sum cannot wrap. 4294967296 gives 0, just as "12a" or a lone "+" does.
    if (value > 0xffffffffULL) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

std::string desktop_identity_script(std::string_view site, std::uint32_t build) {
  std::string script = "Object.defineProperty(window, '__KESTROVA_DESKTOP__', { value: Object.freeze({ site: ";
  script += js_string_literal(site);
  script += ", version: ";
  script += js_string_literal(kDesktopVersion);
  script += ", build: ";
  script += std::to_string(build);
  script += ", os: ";
  script += js_string_literal(config::kPlatformName);
  script += " }) });";
  return script;
}

std::string desktop_identity_script() {
  return desktop_identity_script(config::site_url(), parse_build_number(build_settings::build_number()));
}

}  // namespace kestrova::app
