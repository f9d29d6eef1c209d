#pragma once
// The `app` scheme: the start page's embedded files, served with the
// start page's Content-Security-Policy.

#include <webkit2/webkit2.h>

#include <string>

#include "ports/webview/listener.h"

namespace kestrova::gtk {

// Serves SCHEME from LISTENER's assets; LISTENER outlives the web context.
void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, webview::Listener& listener);

}  // namespace kestrova::gtk
