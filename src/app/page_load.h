#pragma once
// What happens when a page starts loading in the main window: the new page
// takes deep links as events only once it asks, and a test in progress ends.

#include "lockdown/lockdown_state.h"
#include "ports/webview/main_thread.h"
#include "ports/webview/window.h"
#include "shell/deep_link_state.h"

namespace kestrova {

// Called on the main thread when a page starts loading in WINDOW.
void on_page_load_started(webview::MainThread& main_thread, lockdown::Lockdown& lockdown, shell::DeepLinkState& deep_links,
                          webview::Window& window);

}  // namespace kestrova
