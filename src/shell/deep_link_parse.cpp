#include "shell/deep_link_parse.h"

#include "base/text.h"
#include "config/site.h"
#include "url/percent_encode.h"
#include "url/url.h"

namespace kestrova::shell {
namespace {

bool starts_with_scheme(std::string_view link) {
  constexpr std::string_view scheme = "kestrova:";
  return text::ascii_lower(link.substr(0, scheme.size())) == scheme;
}

// C0 controls, DEL and the C1 controls (U+0080..U+009F, encoded C2 80..C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Percent-encodes, byte by byte, the white space at the end of PATH (what
// trimming a link would take off), so that the link keeps it once stored.
// Navigation sees no difference: URLs carry such characters encoded anyway.
std::string encode_trailing_white_space(std::string path) {
  const std::string_view kept = text::trim_white_space(path);
  const std::size_t end = static_cast<std::size_t>(kept.data() - path.data()) + kept.size();
  if (end == path.size()) return path;
  std::string encoded = path.substr(0, end);
  for (std::size_t i = end; i < path.size(); ++i)
    url::append_percent_byte(encoded, static_cast<unsigned char>(path[i]));
  return encoded;
}

}  // namespace

std::optional<std::string> parse_deep_link(std::string_view link) {
  const std::string_view text = text::trim_white_space(link);
  std::string rest;
  if (starts_with_scheme(text)) {
    rest = text.substr(std::string_view("kestrova:").size());
  } else {
    auto parsed = url::parse(text);
    if (!parsed.ok() || !config::is_site_url(*parsed)) return std::nullopt;
    rest = parsed->pathname();
    if (auto query = parsed->query()) rest.append("?").append(*query);
  }
  const std::size_t slashes = rest.find_first_not_of('/');
  rest.erase(0, slashes == std::string::npos ? rest.size() : slashes);
  rest.insert(rest.begin(), '/');
  if (rest.size() > kMaxLinkPathBytes || has_control_character(rest)) return std::nullopt;
  // The stored form, kDeepLinkPrefix + path, must read back as the same path.
  // Reading drops final slashes and trims white space from the ends, so the
  // path keeps neither: every final "/" goes (a link path ends with "/" only
  // when it is "/"), and white space left at the end is percent-encoded.
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  rest = encode_trailing_white_space(std::move(rest));
  if (rest.size() > kMaxLinkPathBytes) return std::nullopt;
  return rest;
}

bool is_auth_callback(std::string_view path) {
  constexpr std::string_view prefix = "/auth/callback?";
  if (!path.starts_with(prefix)) return false;
  std::string_view rest = path.substr(prefix.size());
  while (true) {
    const std::size_t amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    if (part.starts_with("code=") || part.starts_with("error=")) return true;
    if (amp == std::string_view::npos) return false;
    rest.remove_prefix(amp + 1);
  }
}

}  // namespace kestrova::shell
