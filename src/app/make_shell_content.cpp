/*
 * Fills in the content object for the web view, wrapping the identity and bridge scripts
 * separately so that each makes its own origin check. The caller supplies the token, because its
 * event scripts have to carry the same one.
 */
#include "app/make_shell_content.h"

#include "app/desktop_identity.h"
#include "app/page_bridge_script.h"
#include "config/app_config.h"
#include "config/site.h"

namespace kestrova::app {

std::string only_on_own_pages(std::string_view script) {
  std::string origins;
  for (const auto& origin : config::allowed_origins()) origins.append(js_string_literal(origin)).append(", ");
  // Comes last without a comma, and keeps the list from being empty when no origins are
  // configured.
  origins.append(js_string_literal(std::string(config::kAssetScheme) + "://localhost"));
  std::string out = "(function () {\n  'use strict';\n  const own = [";
  out.append(origins);
  // location.host leaves out a default port, so an allowed origin written with :443 would not
  // match an https page.
  out.append("];\n  if (own.indexOf(location.protocol + '//' + location.host) < 0) return;\n");
  out.append(script);
  out.append("\n})();\n");
  return out;
}

webview::ShellContent make_shell_content(std::string start_url, std::string_view token) {
  webview::ShellContent content;
  content.application_id = std::string(config::identity().identifier);
  content.product_name = std::string(config::identity().product_name);
  content.main_window = std::string(config::kMainWindow);
  content.start_url = std::move(start_url);
  content.asset_scheme = std::string(config::kAssetScheme);
  content.page_scripts = {only_on_own_pages(desktop_identity_script()), only_on_own_pages(page_bridge_script(token))};
  return content;
}

}  // namespace kestrova::app
