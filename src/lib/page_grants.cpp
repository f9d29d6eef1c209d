/*
 * Decides from an origin header or a page address whether a window's page holds command grants.
 * Headers first pass through origin_page, which turns them into a root page or nothing; the grants
 * themselves come from the configuration.
 */
#include "lib/page_grants.h"

#include <string>

#include "config/app_config.h"

namespace kestrova {

std::optional<url::Url> origin_page(std::string_view origin_header) {
  if (origin_header.empty() || origin_header == "null") return std::nullopt;
  std::string text(origin_header);
  text += '/';
  auto parsed = url::parse(text);
  // The text must survive parsing unchanged, so a header the parser would normalise is refused.
  if (!parsed || parsed->href() != text) return std::nullopt;
  if (!parsed->host() || parsed->host()->empty()) return std::nullopt;
  // A header that already ends in a slash gets a second one, giving the path "//", and is refused
  // here.
  if (parsed->pathname() != "/" || !parsed->username().empty() || !parsed->password().empty())
    return std::nullopt;
  return std::move(*parsed);
}

bool origin_may_call(std::string_view window_label, std::string_view origin_header, std::string_view command) {
  auto page = origin_page(origin_header);
  return page && config::is_command_granted(window_label, *page, command);
}

bool origin_holds_any_grant(std::string_view window_label, std::string_view origin_header) {
  auto page = origin_page(origin_header);
  if (!page) return false;
  for (auto name : config::command_names())
    if (config::is_command_granted(window_label, *page, name)) return true;
  return false;
}

// Takes an already parsed page, so the header checks do not apply; one granted command is enough.
bool page_receives_events(std::string_view window_label, const url::Url& page) {
  for (auto name : config::command_names())
    if (config::is_command_granted(window_label, page, name)) return true;
  return false;
}

}  // namespace kestrova
