#include "config/site.h"

#include <cstdio>
#include <cstdlib>

#include "config/build_settings.h"

namespace kestrova::config {
namespace {

// Decodes one UTF-8 code point starting at text[i]; returns its length, or 0
// when the bytes are not valid UTF-8 (they are then never white space).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return len;
}

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, start, cp);
    if (len != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> origin_of(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme != "https" && scheme != "http") return std::nullopt;
  const auto host = url.host();
  if (!host || host->empty()) return std::nullopt;
  std::string origin;
  origin.reserve(scheme.size() + 3 + host->size() + 6);
  origin.append(scheme).append("://").append(ascii_lower(*host));
  if (url.port()) origin.append(":").append(std::to_string(*url.port()));
  return origin;
}

std::string site_url() {
  const std::string_view setting = trim_white_space(build_settings::site_url());
  if (!setting.empty()) {
    if (auto parsed = url::parse(setting); parsed.ok()) {
      if (auto origin = origin_of(*parsed)) return *origin;
    }
  }
  return std::string(build_settings::site_url_default());
}

std::vector<std::string> allowed_origins() {
  std::vector<std::string> origins{site_url()};
  const std::string_view extra = trim_white_space(build_settings::extra_origin());
  if (!extra.empty()) {
    if (auto parsed = url::parse(extra); parsed.ok()) {
      if (auto origin = origin_of(*parsed); origin && *origin != origins.front()) origins.push_back(*origin);
    }
  }
  return origins;
}

bool is_site_url(const url::Url& url) {
  const auto origin = origin_of(url);
  if (!origin) return false;
  for (const auto& allowed : allowed_origins()) {
    if (allowed == *origin) return true;
  }
  return false;
}

bool is_start_page_url(const url::Url& url) {
  // Only the asset scheme: an http(s)://app.localhost page would be served by
  // whatever listens on the loopback interface, not by this application.
  const auto host = url.host();
  return url.scheme() == kAssetScheme && host && *host == "localhost";
}

url::Url page_url(std::string_view path) {
  std::string text(trim_white_space(path));
  if (text.empty() || text.front() != '/') text.insert(text.begin(), '/');
  // "//host/x" would name another host once joined to the origin: keep a
  // single leading slash so the host becomes the first path segment.
  std::size_t slashes = 0;
  while (text.size() - slashes >= 2 && text[slashes] == '/' && text[slashes + 1] == '/') ++slashes;
  text.erase(0, slashes);
  const std::string site = site_url();
  if (auto parsed = url::parse(site + text); parsed.ok()) return std::move(parsed).value();
  if (auto login = url::parse(site + "/login"); login.ok()) return std::move(login).value();
  std::fputs("valid site URL\n", stderr);
  std::abort();
}

}  // namespace kestrova::config
