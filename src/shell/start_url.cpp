#include "shell/start_url.h"

#include "config/site.h"
#include "shell/deep_link_parse.h"

namespace kestrova::shell {

Result<nlohmann::ordered_json> shell_start_url(DeepLinkState& deep_links) {
  std::string target = "/login";
  {
    std::lock_guard lock(deep_links.pending_deep_link_mutex);
    if (deep_links.pending_deep_link) {
      if (auto path = parse_deep_link(*deep_links.pending_deep_link); path && !is_auth_callback(*path)) {
        // A sign-in callback stays pending for the sign-in page to take.
        deep_links.pending_deep_link.reset();
        target = *path;
      }
    }
  }
  return nlohmann::ordered_json(config::page_url(target).href());
}

Result<nlohmann::ordered_json> shell_take_deep_link(DeepLinkState& deep_links, const url::Url& caller) {
  if (config::is_site_url(caller)) deep_links.deep_link_delivery.exchange(true);
  std::optional<std::string> taken;
  {
    std::lock_guard lock(deep_links.pending_deep_link_mutex);
    taken.swap(deep_links.pending_deep_link);
  }
  if (!taken) return nlohmann::ordered_json(nullptr);
  return nlohmann::ordered_json(*taken);
}

}  // namespace kestrova::shell
