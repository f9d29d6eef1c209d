#include "shell/navigation_handlers.h"

#include "config/app_config.h"
#include "config/site.h"
#include "lockdown/lockdown_event.h"
#include "shell/external_links.h"
#include "shell/navigation_policy.h"

namespace kestrova::shell {

bool allow_navigation(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url) {
  const bool locked = lockdown.active.load();
  switch (classify_navigation(url, locked)) {
    case NavigationVerdict::Allow:
      return true;
    case NavigationVerdict::OpenExternally:
      open_externally(app.opener(), url);
      return false;
    case NavigationVerdict::Block:
      if (locked) lockdown::emit_lockdown_event(app, "navigation-blocked", blocked_detail(url), std::nullopt);
      return false;
  }
  return false;
}

NewWindowDecision decide_new_window(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url) {
  if (lockdown.active.load()) {
    lockdown::emit_lockdown_event(app, "navigation-blocked", blocked_detail(url), std::nullopt);
    return NewWindowDecision::Deny;
  }
  if (config::is_site_url(url)) {
    // Pages of the site never open in a second window.
    if (webview::Window* window = app.find_window(config::kMainWindow)) (void)window->web_view().navigate(url);
    return NewWindowDecision::Deny;
  }
  if (is_outside_host(url) || url.href() == "about:blank") return NewWindowDecision::Allow;
  if (classify_navigation(url, false) == NavigationVerdict::OpenExternally) open_externally(app.opener(), url);
  return NewWindowDecision::Deny;
}

}  // namespace kestrova::shell
