#pragma once
// What the web view is given to show: the application's names, the first
// page, the scheme of the embedded start page, and the identity and bridge
// scripts, each run only on the site's pages and the start page.

#include <string>
#include <string_view>

#include "ports/webview/shell_content.h"

namespace kestrova::app {

// TOKEN is the bridge token of this process (make_bridge_token): the event
// scripts of the listener must be built with the same one.
webview::ShellContent make_shell_content(std::string start_url, std::string_view token);

// The identity and bridge scripts run only on pages of the site and on the
// start page. The engine decides where a page script runs by window only so
// far: a window a page opens gets the main window's scripts whatever content
// manager it is given (seen, WebKitGTK 2.50). So each script asks, before
// anything else, which page it is in; `location` cannot be changed by the
// page's own scripts, which run after it.
// SCRIPT, run only where the page's origin (scheme "//" host[:port]) is one
// of the site's origins or the start page's.
std::string only_on_own_pages(std::string_view script);

}  // namespace kestrova::app
