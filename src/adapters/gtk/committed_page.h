#pragma once
// The page a web view shows is the one its last load committed. While another
// page loads, the view's own URI already names that one (seen: a native load
// switches it at once), so a page on screen would be judged as the page it
// is about to be replaced by.

#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace kestrova::gtk {

// Records, from now on, the URI of every load VIEW commits. Main thread.
void track_committed_page(WebKitWebView* view);
// The URI of the page VIEW shows; nothing before its first commit. Main thread.
std::optional<std::string> committed_page(WebKitWebView* view);

}  // namespace kestrova::gtk
