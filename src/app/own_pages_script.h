#pragma once
// The identity and bridge scripts run only on pages of the site and on the
// start page. The engine decides where a page script runs by window only so
// far: a window a page opens gets the main window's scripts whatever content
// manager it is given (seen, WebKitGTK 2.50). So each script asks, before
// anything else, which page it is in; `location` cannot be changed by the
// page's own scripts, which run after it.

#include <string>
#include <string_view>

namespace kestrova {

// SCRIPT, run only where the page's origin (scheme "//" host[:port]) is one
// of the site's origins or the start page's.
std::string only_on_own_pages(std::string_view script);

}  // namespace kestrova
