// Fuzz target for the navigation policy: the verdict on a URL, the main
// window's and a second window's navigation decisions, the new-window
// decision and the text handed to the desktop.
//
// Input: one byte of context (bit 0: a test is running; bit 1: the user
// started the navigation; bit 2: the main frame navigates; bits 3-4: what
// the window shows: nothing, a site page, the start page, an outside page),
// then the URL the page asks for.
//
// Checked: nothing leaves for the desktop during a test, nor without a click
// unless the site's own page asked; what the desktop gets is the URL's text
// with no mail attachment left in it; the main window loads only the site,
// its start page, the outside hosts and about:, data:, blob: pages; a second
// window loads only the outside hosts and about:, data:, blob: pages and
// sends the site's pages to the main window; a new window opens only for an
// outside host or exactly about:blank, never during a test; each refusal
// during a test is reported once.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/site.h"
#include "fakes/fake_webview.h"
#include "lockdown/lockdown_state.h"
#include "shell/external_links.h"
#include "shell/navigation_handlers.h"
#include "shell/navigation_policy.h"
#include "url/url.h"

namespace {

using namespace kestrova;
using shell::NavigationVerdict;

[[noreturn]] void fail(std::string_view what, const url::Url& url) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n  url: %s\n", static_cast<int>(what.size()), what.data(),
               url.href().substr(0, 300).c_str());
  std::abort();
}

constexpr const char* kShownPages[] = {nullptr, "https://app.kestrova.com/tests/1", "app://localhost/index.html",
                                       "https://checkout.stripe.com/pay"};

bool is_inert_scheme(std::string_view scheme) { return scheme == "about" || scheme == "data" || scheme == "blob"; }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a mailto: text could make a mail program attach a file: a
// parameter named attach or attachment, however spelled, anywhere after the
// first "?" (a fragment read as parameters included).
bool names_attachment(std::string_view text) {
  const std::size_t q = text.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = text.substr(q + 1);
  while (true) {
    const std::size_t amp = query.find_first_of("&#");
    std::string_view name = query.substr(0, amp);
    name = name.substr(0, name.find('='));
    std::string decoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c == '%' && i + 2 < name.size() && hex(name[i + 1]) >= 0 && hex(name[i + 2]) >= 0) {
        c = static_cast<char>(hex(name[i + 1]) * 16 + hex(name[i + 2]));
        i += 2;
      }
      decoded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (decoded == "attach" || decoded == "attachment") return true;
    if (amp == std::string_view::npos) return false;
    query.remove_prefix(amp + 1);
  }
}

void check_external_text(const url::Url& url) {
  const std::string text = shell::external_link_text(url);
  auto again = url::parse(text);
  if (!again.ok()) fail("the text handed over is not a URL", url);
  if (url.scheme() == "mailto" && (names_attachment(text) || text.find('#') != std::string::npos))
    fail("a mail link keeps an attachment or a fragment", url);
  if (url.scheme() != "mailto" && text != url.href()) fail("a link other than mail was changed", url);
  if (shell::external_link_text(*again) != text) fail("the text handed over changes when read again", url);
}

struct Counts {
  std::size_t opened, events, navigations;
};

Counts counts(fakes::FakeApp& app) {
  return {app.fake_opener().opened.size(), app.fake_events().sent.size(),
          app.main_window().fake_view().navigations.size()};
}

// Exactly one navigation-blocked event since BEFORE when EXPECTED, else none.
void check_events(fakes::FakeApp& app, const Counts& before, bool expected, const url::Url& url) {
  const auto& sent = app.fake_events().sent;
  if (sent.size() - before.events != (expected ? 1u : 0u)) fail("wrong number of events", url);
  if (expected &&
      (sent.back().name != "lockdown://event" || sent.back().payload.find("navigation-blocked") == std::string::npos))
    fail("the refusal is not reported as navigation-blocked", url);
}

void check_opened(fakes::FakeApp& app, const Counts& before, bool expected, const url::Url& url) {
  const auto& opened = app.fake_opener().opened;
  if (opened.size() - before.opened != (expected ? 1u : 0u)) fail("wrong number of links handed over", url);
  if (expected && opened.back() != shell::external_link_text(url)) fail("the wrong text was handed over", url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  auto parsed = url::parse(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  if (!parsed.ok()) return 0;
  const url::Url& url = *parsed;
  const bool locked = (flags & 1) != 0;

  shell::NavigationContext context;
  context.user_gesture = (flags & 2) != 0;
  context.main_frame = (flags & 4) != 0;
  if (const char* shown = kShownPages[(flags >> 3) & 3]) context.shown_page = *url::parse(shown);

  // The verdict itself.
  const NavigationVerdict verdict = shell::classify_navigation(url, locked);
  const std::string_view scheme = url.scheme();
  if (locked && verdict == NavigationVerdict::OpenExternally) fail("a link leaves during a test", url);
  if (verdict == NavigationVerdict::Allow && !is_inert_scheme(scheme) && !config::is_site_url(url) &&
      !config::is_start_page_url(url) && !shell::is_outside_host(url))
    fail("the main window may load a page it must not show", url);
  if (verdict == NavigationVerdict::OpenExternally && scheme != "http" && scheme != "https" && scheme != "mailto" &&
      scheme != "tel")
    fail("a link of another scheme goes to the desktop", url);
  if (shell::classify_navigation(url, !locked) == NavigationVerdict::Allow) {
    if (verdict != NavigationVerdict::Allow) fail("what the window may show depends on the test", url);
  }
  if (shell::blocked_detail(url).empty()) fail("an empty refusal detail", url);
  check_external_text(url);

  fakes::FakeApp app;
  lockdown::Lockdown lockdown;
  lockdown.active.store(locked);
  const bool may_open = shell::may_open_externally(context);

  // The main window.
  Counts before = counts(app);
  const bool allowed = shell::allow_navigation(app, lockdown, url, context);
  if (allowed != (verdict == NavigationVerdict::Allow))
    fail("the main window's decision differs from the verdict", url);
  check_opened(app, before, verdict == NavigationVerdict::OpenExternally && may_open, url);
  check_events(app, before, locked && verdict == NavigationVerdict::Block, url);

  // A second window.
  const auto second = shell::classify_second_window_navigation(url, locked);
  before = counts(app);
  const bool second_allowed = shell::allow_second_window_navigation(app, lockdown, url, context);
  if (second_allowed != (second == shell::SecondWindowVerdict::Allow))
    fail("the second window's decision differs from its verdict", url);
  if (second_allowed && !is_inert_scheme(scheme) && !shell::is_outside_host(url))
    fail("a second window may load a page it must not show", url);
  if ((config::is_site_url(url) || config::is_start_page_url(url)) && second_allowed)
    fail("a site page loads in a second window", url);
  const std::size_t moved = app.main_window().fake_view().navigations.size() - before.navigations;
  if (moved != (second == shell::SecondWindowVerdict::ToMainWindow ? 1u : 0u))
    fail("the main window was moved wrongly", url);
  if (moved == 1 && (locked || app.main_window().fake_view().navigations.back() != url.href()))
    fail("the main window went elsewhere, or during a test", url);
  check_opened(app, before, second == shell::SecondWindowVerdict::OpenExternally && may_open, url);
  check_events(app, before, locked && second == shell::SecondWindowVerdict::Block, url);

  // A new window.
  before = counts(app);
  const auto decision = shell::decide_new_window(app, lockdown, url, context.user_gesture);
  const bool opens = decision == shell::NewWindowDecision::Allow;
  if (opens && (locked || !(shell::is_outside_host(url) || url.href() == "about:blank")))
    fail("a new window opens for a page it must not show", url);
  if (!locked && (shell::is_outside_host(url) || url.href() == "about:blank") && !opens)
    fail("a new window for an outside host was refused", url);
  const std::size_t to_main = app.main_window().fake_view().navigations.size() - before.navigations;
  if (to_main != (!locked && config::is_site_url(url) ? 1u : 0u))
    fail("a site page did not go to the main window", url);
  const bool hand_over = !locked && !config::is_site_url(url) && !opens && context.user_gesture &&
                         shell::classify_navigation(url, false) == NavigationVerdict::OpenExternally;
  check_opened(app, before, hand_over, url);
  check_events(app, before, locked, url);
  return 0;
}
