/*
 * Lets a command go on only when the current page is the site or the start page; a page that could
 * not be read passes its own error on.
 */
#include "config/caller_page.h"

#include "config/site.h"

namespace kestrova::config {

Result<url::Url> caller_page_url(const Result<url::Url>& page) {
  if (!page.ok()) return error(page.error());
  if (is_site_url(*page) || is_start_page_url(*page)) return *page;
  return error(std::string(kNotAllowedFromThisPage));
}

Status check_caller_page(const Result<url::Url>& page) {
  auto checked = caller_page_url(page);
  if (!checked.ok()) return error(checked.error());
  return ok_status();
}

}  // namespace kestrova::config
