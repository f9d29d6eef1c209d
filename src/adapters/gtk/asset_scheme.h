#pragma once
// The `app` scheme: the start page's embedded files, served with the
// start page's Content-Security-Policy.

#include <webkit2/webkit2.h>

#include "ports/webview/shell_content.h"

namespace kestrova::gtk {

// CONTENT outlives the web context.
void register_asset_scheme(WebKitWebContext* context, const webview::ShellContent& content);

}  // namespace kestrova::gtk
