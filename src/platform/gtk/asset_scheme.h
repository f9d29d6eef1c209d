#pragma once
// The `app` scheme: the start page's embedded files, served with the
// start page's Content-Security-Policy.

#include <webkit2/webkit2.h>

namespace kestrova::gtk {

void register_asset_scheme(WebKitWebContext* context);

}  // namespace kestrova::gtk
