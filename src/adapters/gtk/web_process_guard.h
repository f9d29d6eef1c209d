#pragma once
// The web processes out of the user's debugger's reach: every web process of
// CONTEXT loads the extension of web_process/web_process_guard.cpp as it
// starts, which makes it non-dumpable. The extension is looked for beside an
// installed program (BIN/../lib/kestrova/web-extensions) or, for a program
// run from its build folder, in that folder; without it the web processes can
// be traced, and the application says so once on stderr.

#include <webkit2/webkit2.h>

namespace kestrova::gtk {

void guard_web_processes(WebKitWebContext* context);

}  // namespace kestrova::gtk
