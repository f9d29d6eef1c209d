/*
 * Registers a custom URI scheme with a WebKit context and answers its requests from the configured
 * assets. A request goes from URL to asset to decoded bytes, and a miss at any of these steps ends
 * in the same 404. A hit carries a content policy built from the hashes for that asset's key.
 */
#include "platform/gtk/asset_scheme.h"

#include <string>

#include "config/app_config.h"
#include "config/assets.h"
#include "config/site.h"
#include "platform/gtk/scheme_response.h"

namespace kestrova::gtk {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto parsed = url::parse(webkit_uri_scheme_request_get_uri(request));
    bool on_our_host = parsed && parsed->host() && *parsed->host() == "localhost";
    // The lookup uses the path alone, so the host has to be checked first.
    auto asset = (on_our_host && path != nullptr) ? config::find_asset(path) : std::nullopt;
    auto data = asset ? config::decode_asset(*asset) : std::nullopt;
    if (!data) {
      finish_scheme_request(request, 404, "text/plain", "not found", {});
      return;
    }
    HeaderList headers = {
        {"Content-Security-Policy", config::content_security_policy_header(config::csp_hashes_for(asset->key))},
        {"Cache-Control", "no-store"},
    };
    finish_scheme_request(request, 200, std::string(asset->mime_type), std::move(*data), headers);
  } catch (...) {
    // WebKit calls this function from C, which an exception must not unwind through, so a throw
    // becomes a failed request.
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset could not be served");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  std::string scheme(config::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace kestrova::gtk
