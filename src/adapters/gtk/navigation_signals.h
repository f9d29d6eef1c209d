#pragma once
// Connects a web view's navigation decisions to the program's policy.
//
// WebKitGTK asks `decide-policy` about sub-frame navigations exactly as about
// top-level ones (seen: an iframe's src arrives as a navigation action with
// nothing telling the frames apart). Only the response decision knows
// whether a load is the main frame's. So, outside a test, http(s)
// navigations that no user gesture started (scripts, iframe sources) are let
// through and judged at their main-frame response or failure, knowing that
// the main frame navigates; every other navigation, and every navigation
// during a test, is judged at once, without knowing which frame asked. (A
// frame of another site cannot navigate the main frame without a user
// gesture: the engine refuses it, seen.) A mailto: or tel: link is not let
// through to learn its frame: starting that load would cost the page its
// requests in flight and count as a page load, for a link the engine cannot
// show anyway.
// `window.open` skips the new-window decision (seen), so new windows are
// judged only in the `create` signal, which both routes reach.

#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace kestrova::gtk {

// One navigation, as the policy is asked about it.
struct NavigationRequest {
  std::string uri;
  // The user started it: a click, a key press, a form they submitted.
  bool user_gesture = false;
  // The engine has said that the main frame navigates (false: not known).
  bool main_frame = false;
  // The page the window shows, once a load has committed there.
  std::optional<std::string> shown_page;
};

struct NavigationHooks {
  // Whether the main window may load a page; may open it outside or send an
  // event.
  std::function<bool(const NavigationRequest&)> allow_navigation;
  // The same for a second window, one a page opened; may also send the page
  // to the main window.
  std::function<bool(const NavigationRequest&)> allow_second_window_navigation;
  // Whether a page may open a new window on URI.
  std::function<bool(const std::string& uri, bool user_gesture)> allow_new_window;
  // Whether a test is running.
  std::function<bool()> locked;
};

enum class NavigationRole { MainWindow, SecondWindow };

// Makes the web view of a new window for a page of the given view.
using OpenWindow = std::function<WebKitWebView*(WebKitWebView* opener)>;

// HOOKS and OPEN_WINDOW must outlive VIEW.
void connect_navigation_signals(WebKitWebView* view, const NavigationHooks* hooks, NavigationRole role,
                                const OpenWindow* open_window);

}  // namespace kestrova::gtk
