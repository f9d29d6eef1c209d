/*
 * Follows one pending deep link from the offer to the start page until it is reached or taken. An
 * offer only copies the link; it stops pending when the start page leaves for the site, or when a
 * page takes it. The mutex guards both the pending and the offered link, so they change together.
 */
#include "shell/start_url.h"

#include "config/site.h"
#include "shell/deep_link_parse.h"

namespace kestrova::shell {

Result<nlohmann::ordered_json> shell_start_url(DeepLinkState& deep_links) {
  std::string target = "/login";
  {
    std::lock_guard lock(deep_links.pending_deep_link_mutex);
    deep_links.offered_deep_link.reset();
    if (deep_links.pending_deep_link) {
      // A sign-in callback stays pending for the sign-in page to take.
      if (auto path = parse_deep_link(*deep_links.pending_deep_link); path && !is_auth_callback(*path)) {
        deep_links.offered_deep_link = deep_links.pending_deep_link;
        target = *path;
      }
    }
  }
  return nlohmann::ordered_json(config::page_url(target).href());
}

void on_main_frame_navigation(DeepLinkState& deep_links, const url::Url& shown_page, const url::Url& target) {
  if (!config::is_start_page_url(shown_page) || !config::is_site_url(target)) return;
  std::lock_guard lock(deep_links.pending_deep_link_mutex);
  if (deep_links.offered_deep_link && deep_links.offered_deep_link == deep_links.pending_deep_link) {
    deep_links.pending_deep_link.reset();
  }
  deep_links.offered_deep_link.reset();
}

Result<nlohmann::ordered_json> shell_take_deep_link(DeepLinkState& deep_links, const url::Url& caller) {
  // Set before the link is taken, so a site page never empties the slot while the flag is still
  // unset.
  if (config::is_site_url(caller)) deep_links.deep_link_delivery.exchange(true);
  std::optional<std::string> taken;
  {
    std::lock_guard lock(deep_links.pending_deep_link_mutex);
    taken.swap(deep_links.pending_deep_link);
    deep_links.offered_deep_link.reset();
  }
  if (!taken) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(*taken);
}

}  // namespace kestrova::shell
