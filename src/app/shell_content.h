#pragma once
// What the web view is given to show and to guard: the application's names, the
// first page, the embedded start page with its Content-Security-Policy, the
// identity and bridge scripts, and the grants of app/page_grants.

#include <string>

#include "ports/webview/shell_content.h"

namespace kestrova {

webview::ShellContent make_shell_content(std::string start_url);

}  // namespace kestrova
