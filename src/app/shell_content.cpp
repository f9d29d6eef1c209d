/*
 * Fills one content object with the names, the first page, the wrapped page scripts and the
 * callbacks for assets, events and grants. The token is made here and goes into both the bridge
 * script and the event callback, so the two match within one object. A second call makes another
 * token, and events from one object would be dropped by pages holding the other's script.
 */
#include "app/shell_content.h"

#include "app/command_table.h"
#include "app/desktop_identity.h"
#include "app/page_bridge_script.h"
#include "app/own_pages_script.h"
#include "app/page_grants.h"
#include "config/app_config.h"
#include "config/assets.h"
#include "config/site.h"

namespace kestrova {

namespace {

std::optional<webview::Asset> embedded_asset(std::string_view path) {
  auto asset = config::find_asset(path);
  if (!asset) return std::nullopt;
  auto body = config::decode_asset(*asset);
  // A body that cannot be decoded gives the same answer as an unknown path: no asset.
  if (!body) return std::nullopt;
  return webview::Asset{std::string(asset->mime_type), std::move(*body),
                        config::content_security_policy_header(config::csp_hashes_for(asset->key))};
}

}  // namespace

webview::ShellContent make_shell_content(std::string start_url) {
  // One token per process: only scripts built with it can hand events to pages.
  std::string token = make_bridge_token();
  webview::ShellContent content;
  content.application_id = std::string(config::identity().identifier);
  content.product_name = std::string(config::identity().product_name);
  content.main_window = std::string(config::kMainWindow);
  content.start_url = std::move(start_url);
  content.asset_scheme = std::string(config::kAssetScheme);
  content.page_scripts = {only_on_own_pages(desktop_identity_script()), only_on_own_pages(page_bridge_script(token))};
  content.asset = embedded_asset;
  // The token is captured by value because the local string is gone once this function returns.
  content.event_script = [token](std::string_view event, std::string_view payload) {
    return event_dispatch_script(token, event, payload);
  };
  content.is_command = [](std::string_view name) { return find_command(name) != nullptr; };
  content.origin_may_call = origin_may_call;
  content.origin_holds_any_grant = origin_holds_any_grant;
  content.page_receives_events = page_receives_events;
  return content;
}

}  // namespace kestrova
