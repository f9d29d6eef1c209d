#include "app/page_grants.h"

#include <string>

#include "app/command_table.h"
#include "config/app_config.h"
#include "config/site.h"

namespace kestrova::app {

namespace {

// Pages served from the application's own assets. Only the asset scheme
// counts here: an http(s)://app.localhost page would be served by whatever
// listens on the loopback interface, not by this application.
bool is_asset_page(const url::Url& page) {
  const auto host = page.host();
  return page.scheme() == config::kAssetScheme && host && *host == "localhost";
}

// Every command goes to the start page and the site's pages in `main`, and
// nothing to any other page or window.
bool page_holds_grants(std::string_view window_label, const url::Url& page) {
  return window_label == config::kMainWindow && (is_asset_page(page) || config::is_site_url(page));
}

}  // namespace

std::optional<url::Url> origin_page(std::string_view origin_header) {
  if (origin_header.empty() || origin_header == "null") return std::nullopt;
  std::string text(origin_header);
  text += '/';
  auto parsed = url::parse(text);
  if (!parsed || parsed->href() != text) return std::nullopt;
  if (!parsed->host() || parsed->host()->empty()) return std::nullopt;
  if (parsed->pathname() != "/" || !parsed->username().empty() || !parsed->password().empty()) return std::nullopt;
  return std::move(*parsed);
}

bool page_may_call(std::string_view window_label, const url::Url& page, std::string_view command) {
  return find_command(command) != nullptr && page_holds_grants(window_label, page);
}

bool origin_may_call(std::string_view window_label, std::string_view origin_header, std::string_view command) {
  auto page = origin_page(origin_header);
  return page && page_may_call(window_label, *page, command);
}

bool origin_holds_any_grant(std::string_view window_label, std::string_view origin_header) {
  auto page = origin_page(origin_header);
  return page && page_holds_grants(window_label, *page);
}

bool page_receives_events(std::string_view window_label, const url::Url& page) {
  return page_holds_grants(window_label, page);
}

}  // namespace kestrova::app
