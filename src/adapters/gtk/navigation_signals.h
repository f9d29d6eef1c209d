#pragma once
// Connects the main web view's navigation decisions to the program's policy.
//
// WebKitGTK asks `decide-policy` about sub-frame navigations exactly as about
// top-level ones (seen: an iframe's src arrives as a navigation action with
// nothing telling the frames apart). Only the response decision knows
// whether a load is the main frame's. So, outside a test, http(s)
// navigations that no user gesture started (scripts, iframe sources) are let
// through and judged at their main-frame response or failure; every other
// navigation, and every navigation during a test, is judged at once.
// `window.open` skips the new-window decision (seen), so new windows are
// judged only in the `create` signal, which both routes reach.

#include <functional>
#include <string>

#include <webkit2/webkit2.h>

namespace kestrova::gtk {

struct NavigationHooks {
  // Whether the main window may load URI; may open it outside or send an event.
  std::function<bool(const std::string& uri)> allow_navigation;
  // Whether a page may open a new window on URI.
  std::function<bool(const std::string& uri)> allow_new_window;
  // Whether a test is running.
  std::function<bool()> locked;
};

// HOOKS must outlive VIEW.
void connect_navigation_signals(WebKitWebView* view, const NavigationHooks* hooks);

}  // namespace kestrova::gtk
