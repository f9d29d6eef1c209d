#include "shell/external_links.h"

#include <cstdio>

#include "lockdown/lockdown_event.h"

namespace kestrova::shell {

void open_externally(webview::Opener& opener, const url::Url& url) {
  const auto opened = opener.open_uri(url.href());
  if (!opened.ok()) {
    std::fprintf(stderr, "could not open %s in the system browser: %s\n", url.href().c_str(),
                 opened.error().c_str());
  }
}

Result<nlohmann::ordered_json> shell_open_external(webview::App& app, const lockdown::Lockdown& lockdown,
                                                   std::string_view url_text) {
  if (lockdown.active.load()) {
    lockdown::emit_lockdown_event(app, "navigation-blocked", "external link", std::nullopt);
    return error("Links are closed during the test.");
  }
  auto url = url::parse(url_text);
  if (!url.ok()) return error(url.error());
  const std::string_view scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    return error("unsupported link");
  }
  if (auto opened = app.opener().open_uri(url->href()); !opened.ok()) return error(opened.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace kestrova::shell
