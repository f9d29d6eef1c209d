/*
 * Wraps a script in a function that returns before running it unless the page's origin is in a
 * list written into the text. The list is fixed when the script is built, not looked up on the
 * page.
 */
#include "app/own_pages_script.h"

#include "app/desktop_identity.h"
#include "config/site.h"

namespace kestrova {

std::string only_on_own_pages(std::string_view script) {
  std::string origins;
  for (const auto& origin : config::allowed_origins()) origins.append(js_string_literal(origin)).append(", ");
  origins.append(js_string_literal(std::string(config::kAssetScheme) + "://localhost"));
  std::string out = "(function () {\n  'use strict';\n  const own = [";
  out.append(origins);
  out.append("];\n  if (own.indexOf(location.protocol + '//' + location.host) < 0) return;\n");
  out.append(script);
  out.append("\n})();\n");
  return out;
}

}  // namespace kestrova
