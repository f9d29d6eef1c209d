#include "adapters/gtk/committed_page.h"

namespace kestrova::gtk {
namespace {

constexpr const char* kCommittedKey = "kestrova-committed-page";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  g_object_set_data_full(G_OBJECT(view), kCommittedKey, g_strdup(uri != nullptr ? uri : ""), g_free);
}

}  // namespace

void track_committed_page(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

std::optional<std::string> committed_page(WebKitWebView* view) {
  if (view == nullptr) return std::nullopt;
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kCommittedKey));
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

}  // namespace kestrova::gtk
