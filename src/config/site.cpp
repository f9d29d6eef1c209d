#include "config/site.h"

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "config/build_settings.h"

namespace kestrova::config {

std::optional<std::string> origin_of(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme != "https" && scheme != "http") return std::nullopt;
  const auto host = url.host();
  if (!host || host->empty()) return std::nullopt;
  return url.origin();
}

std::string site_url() {
  const std::string_view setting = text::trim_white_space(build_settings::site_url());
  if (!setting.empty()) {
    if (auto parsed = url::parse(setting); parsed.ok()) {
      if (auto origin = origin_of(*parsed)) return *origin;
    }
  }
  return std::string(build_settings::site_url_default());
}

std::vector<std::string> allowed_origins() {
  std::vector<std::string> origins{site_url()};
  const std::string_view extra = text::trim_white_space(build_settings::extra_origin());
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
  std::string text(text::trim_white_space(path));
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
