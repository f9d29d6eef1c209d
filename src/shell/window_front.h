#pragma once
// Brings the window `main` back to the user: unminimize, show, focus, in that
// order; each error is ignored and the next step still done.

#include "ports/webview/app.h"

namespace kestrova {

void bring_main_window_to_front(webview::App& app);

}  // namespace kestrova
