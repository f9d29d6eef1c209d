#include "adapters/gtk/asset_scheme.h"

#include <string>

#include "adapters/gtk/scheme_response.h"
#include "url/url.h"

namespace kestrova::gtk {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& listener = *static_cast<webview::Listener*>(data);
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto parsed = url::parse(webkit_uri_scheme_request_get_uri(request));
    bool on_our_host = parsed && parsed->host() && *parsed->host() == "localhost";
    auto asset = (on_our_host && path != nullptr) ? listener.asset(path) : std::nullopt;
    if (!asset) {
      finish_scheme_request(request, 404, "text/plain", "not found", {});
      return;
    }
    HeaderList headers = {
        {"Content-Security-Policy", asset->content_security_policy},
        {"Cache-Control", "no-store"},
    };
    finish_scheme_request(request, 200, asset->mime_type, std::move(asset->body), headers);
  } catch (...) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the asset could not be served");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  }
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const std::string& scheme, webview::Listener& listener) {
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, &listener, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace kestrova::gtk
