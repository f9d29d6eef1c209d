/*
 * Decides whether a page load or a new window may go ahead, and carries out what happens instead.
 * The verdict comes from the navigation policy; the code here acts on it by redirecting the main
 * window, handing the link to the desktop or reporting a refusal. A false or Deny answer therefore
 * often means that the link was dealt with elsewhere.
 */
#include "shell/navigation_handlers.h"

#include "config/app_config.h"
#include "config/site.h"
#include "lockdown/lockdown_event.h"
#include "shell/external_links.h"

namespace kestrova::shell {
namespace {

void report_blocked(webview::App& app, const url::Url& url) {
  lockdown::emit_lockdown_event(app, "navigation-blocked", blocked_detail(url), std::nullopt);
}

void navigate_main_window(webview::App& app, const url::Url& url) {
  // Without a main window the request is dropped silently.
  if (webview::Window* window = app.find_window(config::kMainWindow)) (void)window->web_view().navigate(url);
}

}  // namespace

bool allow_navigation(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url,
                      const NavigationContext& context) {
  // The flag is read once, so the verdict and the decision to report rest on the same value even
  // if lockdown changes meanwhile.
  const bool locked = lockdown.active.load();
  switch (classify_navigation(url, locked)) {
    case NavigationVerdict::Allow: return true;
    case NavigationVerdict::OpenExternally:
      // The load is refused in either case; the context only decides whether the link also goes
      // outside.
      if (may_open_externally(context)) open_externally(app, url);
      return false;
    case NavigationVerdict::Block:
      // Outside lockdown a blocked load is refused without an event.
      if (locked) report_blocked(app, url);
      return false;
  }
  return false;
}

bool allow_second_window_navigation(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url,
                                    const NavigationContext& context) {
  const bool locked = lockdown.active.load();
  switch (classify_second_window_navigation(url, locked)) {
    case SecondWindowVerdict::Allow: return true;
    case SecondWindowVerdict::ToMainWindow: navigate_main_window(app, url); return false;
    case SecondWindowVerdict::OpenExternally:
      if (may_open_externally(context)) open_externally(app, url);
      return false;
    case SecondWindowVerdict::Block:
      if (locked) report_blocked(app, url);
      return false;
  }
  return false;
}

NewWindowDecision decide_new_window(webview::App& app, const lockdown::Lockdown& lockdown, const url::Url& url,
                                    bool user_gesture) {
  // Lockdown refuses even site pages here, so this test must precede the redirect below.
  if (lockdown.active.load()) {
    report_blocked(app, url);
    return NewWindowDecision::Deny;
  }
  if (config::is_site_url(url)) {
    // Pages of the site never open in a second window.
    navigate_main_window(app, url);
    return NewWindowDecision::Deny;
  }
  if (is_outside_host(url) || url.href() == "about:blank") return NewWindowDecision::Allow;
  // Which frame asked is not known here: only a user's click sends the link
  // to the desktop.
  if (classify_navigation(url, false) == NavigationVerdict::OpenExternally &&
      may_open_externally(NavigationContext{user_gesture, false, std::nullopt})) {
    open_externally(app, url);
  }
  return NewWindowDecision::Deny;
}

}  // namespace kestrova::shell
