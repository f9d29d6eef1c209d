/*
 * Turns a URL and the locked flag into a verdict and leaves acting on it to the caller. The second
 * window settles its own cases first and falls back on the main window's rules for the rest. Both
 * use the same outside-host test, which matches names and refuses numeric addresses. The locked
 * flag turns whatever would leave the window into a refusal, while pages allowed in place stay
 * allowed.
 */
#include "shell/navigation_policy.h"

#include "base/text.h"
#include "config/build_settings.h"
#include "config/site.h"

namespace kestrova::shell {
namespace {

bool is_ip_address(std::string_view host) {
  if (host.starts_with('[')) return true;
  // A parsed host that ends in a number is an IPv4 address; the parser has
  // already turned every IPv4 form into dotted decimal.
  return !host.empty() && host.back() >= '0' && host.back() <= '9';
}

}  // namespace

bool is_outside_host(const url::Url& url) {
  const auto host_view = url.host();
  if (url.scheme() != "https" || !host_view || host_view->empty() || is_ip_address(*host_view)) return false;
  const std::string host = text::ascii_lower(*host_view);
  for (std::string_view entry : build_settings::outside_hosts()) {
    // Any host ends with an empty entry, so without this skip a host with a trailing dot would
    // match below.
    if (entry.empty()) continue;
    if (host == entry) return true;
    // The character before the suffix must be a dot. For the entry "b.c", "a.b.c" has '.' at index
    // 5 - 3 - 1 = 1 and matches; "ab.c" has 'a' at index 0 and does not.
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

NavigationVerdict classify_navigation(const url::Url& url, bool locked) {
  const std::string_view scheme = url.scheme();
  if (scheme == "data" || scheme == "blob" || scheme == "about") return NavigationVerdict::Allow;
  if (scheme == config::kAssetScheme) {
    return config::is_start_page_url(url) ? NavigationVerdict::Allow : NavigationVerdict::Block;
  }
  if (scheme == "http" || scheme == "https") {
    if (config::is_site_url(url)) return NavigationVerdict::Allow;
    // Outside hosts count over https only, so plain http to one of them is treated like any other
    // link.
    if (is_outside_host(url)) return NavigationVerdict::Allow;
    return locked ? NavigationVerdict::Block : NavigationVerdict::OpenExternally;
  }
  if (scheme == "mailto" || scheme == "tel") {
    return locked ? NavigationVerdict::Block : NavigationVerdict::OpenExternally;
  }
  return NavigationVerdict::Block;
}

bool may_open_externally(const NavigationContext& context) {
  if (context.user_gesture) return true;
  if (!context.main_frame || !context.shown_page) return false;
  return config::is_site_url(*context.shown_page) || config::is_start_page_url(*context.shown_page);
}

SecondWindowVerdict classify_second_window_navigation(const url::Url& url, bool locked) {
  const std::string_view scheme = url.scheme();
  if (scheme == "about" || scheme == "data" || scheme == "blob" || is_outside_host(url)) {
    return SecondWindowVerdict::Allow;
  }
  if (config::is_site_url(url) || config::is_start_page_url(url)) {
    // During a test the main window stays where it is: a load there would
    // end the test.
    return locked ? SecondWindowVerdict::Block : SecondWindowVerdict::ToMainWindow;
  }
  // Only OpenExternally carries over from the main window's rules; any other verdict ends as
  // Block.
  return classify_navigation(url, locked) == NavigationVerdict::OpenExternally ? SecondWindowVerdict::OpenExternally
                                                                               : SecondWindowVerdict::Block;
}

std::string blocked_detail(const url::Url& url) {
  const auto host = url.host();
  if (host && !host->empty()) return std::string(*host);
  return std::string(url.scheme());
}

}  // namespace kestrova::shell
