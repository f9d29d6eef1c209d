#include "shell/deep_link.h"

#include "config/app_config.h"
#include "config/site.h"
#include "lockdown/lockdown_event.h"
#include "shell/deep_link_parse.h"

namespace kestrova::shell {

void bring_main_window_to_front(webview::App& app) {
  webview::Window* window = app.find_window(config::kMainWindow);
  if (window == nullptr) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void handle_deep_link(webview::App& app, const lockdown::Lockdown& lockdown, DeepLinkState& deep_links,
                      std::string link) {
  const auto path = parse_deep_link(link);
  if (!path) return;
  if (*path == "/") {
    bring_main_window_to_front(app);
    return;
  }
  if (lockdown.active.load()) {
    lockdown::emit_lockdown_event(app, "navigation-blocked", "link opened during the test", std::nullopt);
    return;
  }
  {
    std::lock_guard lock(deep_links.pending_deep_link_mutex);
    deep_links.pending_deep_link = std::string(kDeepLinkPrefix) + *path;
  }
  bring_main_window_to_front(app);

  webview::Window* window = app.find_window(config::kMainWindow);
  if (window == nullptr) return;
  if (deep_links.deep_link_delivery.load()) {
    app.events().emit_all(kDeepLinkEventName, "null");
    return;
  }
  // The start page asks where to go and gets the link then. A window that
  // shows no page yet is still loading its first one, the start page, so a
  // link given at launch also goes through its reachability check and its
  // retries instead of meeting a site that cannot be reached.
  if (auto page = window->web_view().current_url(); !page.ok() || config::is_start_page_url(*page)) return;
  (void)window->web_view().navigate(config::page_url(is_auth_callback(*path) ? "/login" : *path));
}

void handle_opened_links(webview::App& app, const lockdown::Lockdown& lockdown, DeepLinkState& deep_links,
                         const std::vector<std::string>& links) {
  std::vector<std::string> serialised;
  serialised.reserve(links.size());
  for (const auto& link : links) {
    auto parsed = url::parse(link);
    if (!parsed.ok()) return;
    serialised.push_back(parsed->href());
  }
  for (auto& link : serialised) handle_deep_link(app, lockdown, deep_links, std::move(link));
}

}  // namespace kestrova::shell
