#pragma once
// What happens when a page starts loading in the main window: the new page
// takes deep links as events only once it asks, and a test in progress ends.

#include "lib/app_context.h"
#include "platform/webview/window.h"

namespace kestrova {

// Called on the main thread when a page starts loading in WINDOW.
void on_page_load_started(AppContext& app, webview::Window& window);

}  // namespace kestrova
