#pragma once
// Turns a web view's navigation signals into the listener's navigation
// questions, with the URLs parsed (an address that does not parse is
// refused without asking).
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

#include <webkit2/webkit2.h>

#include "ports/webview/listener.h"

namespace kestrova::gtk {

enum class NavigationRole { MainWindow, SecondWindow };

// Makes the web view of a new window for a page of the given view.
using OpenWindow = std::function<WebKitWebView*(WebKitWebView* opener)>;

// Also keeps the engine's own ways off the page shut: the context menu keeps
// only its editing and copying items, and links or files dropped on the view
// are refused. LISTENER and OPEN_WINDOW must outlive VIEW.
void connect_navigation_signals(WebKitWebView* view, webview::Listener* listener, NavigationRole role,
                                const OpenWindow* open_window);

}  // namespace kestrova::gtk
