#pragma once
// Ends lockdown: the window, the desktop and the state go back to normal.

#include "lib/app_context.h"
#include "platform/result.h"
#include "platform/webview/window.h"

namespace kestrova::lockdown {

Status leave_lockdown(AppContext& app, webview::Window& window);

}  // namespace kestrova::lockdown
