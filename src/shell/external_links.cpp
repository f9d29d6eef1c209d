#include "shell/external_links.h"

#include <cstdio>

#include "base/text.h"
#include "lockdown/lockdown_event.h"
#include "shell/navigation_policy.h"
#include "url/percent_encode.h"

namespace kestrova::shell {
namespace {

// NAME, percent-decoded and in ASCII lower case, as mail programs compare it.
std::string parameter_name(std::string_view name) {
  std::string decoded;
  url::percent_decode_append(decoded, name);
  return text::ascii_lower(decoded);
}

bool names_a_file_to_attach(std::string_view parameter) {
  const std::string name = parameter_name(parameter.substr(0, parameter.find('=')));
  return name == "attach" || name == "attachment";
}

}  // namespace

std::string external_link_text(const url::Url& url) {
  if (url.scheme() != "mailto") return url.href();
  const auto query = url.query();
  const auto fragment = url.fragment();
  std::string kept;
  bool dropped = false;
  if (query) {
    std::string_view rest = *query;
    while (true) {
      const std::size_t amp = rest.find('&');
      const std::string_view part = rest.substr(0, amp);
      if (names_a_file_to_attach(part)) {
        dropped = true;
      } else {
        if (!kept.empty()) kept += '&';
        kept.append(part);
      }
      if (amp == std::string_view::npos) break;
      rest.remove_prefix(amp + 1);
    }
  }
  if (!dropped && !fragment) return url.href();
  // A fragment means nothing to a mail program, and some read what follows
  // "#" as more parameters: it goes too. An opaque path holds no raw "?" or
  // "#", so the first of them ends it.
  const std::string& href = url.href();
  std::string text = href.substr(0, href.find_first_of("?#"));
  if (query && (!dropped || !kept.empty())) text.append("?").append(dropped ? std::string_view(kept) : *query);
  return text;
}

void open_externally(webview::App& app, const url::Url& url) {
  if (!app.opener().reaches_desktop()) {
    lockdown::emit_lockdown_event(app, "navigation-blocked", blocked_detail(url), std::nullopt);
    return;
  }
  const std::string text = external_link_text(url);
  const auto opened = app.opener().open_uri(text);
  if (!opened.ok()) {
    std::fprintf(stderr, "could not open %s in the system browser: %s\n", text.c_str(), opened.error().c_str());
  }
}

Result<nlohmann::ordered_json> shell_open_external(webview::App& app, const lockdown::Lockdown& lockdown,
                                                   std::string_view url_text) {
  // The kiosk test session is a test from its start to its end.
  if (lockdown.active.load() || !app.opener().reaches_desktop()) {
    lockdown::emit_lockdown_event(app, "navigation-blocked", "external link", std::nullopt);
    return error("Links are closed during the test.");
  }
  auto url = url::parse(url_text);
  if (!url.ok()) return error(url.error());
  const std::string_view scheme = url->scheme();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
    return error("unsupported link");
  }
  if (auto opened = app.opener().open_uri(external_link_text(*url)); !opened.ok()) return error(opened.error());
  return nlohmann::ordered_json(nullptr);
}

}  // namespace kestrova::shell
