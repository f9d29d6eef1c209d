// Fuzz target for deep links: the parser, the handler and the two commands
// that hand a link to a page.
//
// Input: one byte of state (bit 0: a test is running; bit 1: the page asked
// for links as events; bit 2: a link is already waiting; bits 3-4: what the
// main window shows: nothing, the start page, a site page, an outside page;
// bit 5: there is no main window), then links separated by NUL bytes.
//
// Checked: an accepted link path begins with "/", is at most 2048 bytes, has
// no control character, ends neither with "/" (unless it is "/") nor with
// white space, stays on the site as a page URL, and its stored form parses
// back to it; each link changes the state, the events and the window exactly
// as the handler's rules say; a notification with a link that is not a URL
// changes nothing; shell_start_url always answers a page of the site and
// takes no link, which waits until the start page leaves for its page.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "config/site.h"
#include "fakes/fake_webview.h"
#include "lockdown/lockdown_state.h"
#include "shell/deep_link.h"
#include "shell/deep_link_parse.h"
#include "shell/deep_link_state.h"
#include "shell/start_url.h"
#include "url/url.h"

namespace {

using namespace kestrova;

[[noreturn]] void fail(std::string_view what, std::string_view link) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n  link: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(link.size() > 300 ? 300 : link.size()), link.data());
  std::abort();
}

bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

void check_path(std::string_view link, const std::string& path) {
  if (path.empty() || path.front() != '/') fail("the path does not begin with /", link);
  if (path.size() > shell::kMaxLinkPathBytes) fail("the path is too long", link);
  if (has_control_character(path)) fail("the path holds a control character", link);
  if (path.size() > 1 && path.back() == '/') fail("the path ends with /", link);
  if (text::trim_white_space(path) != path) fail("the path ends with white space", link);
  if (shell::parse_deep_link(std::string(shell::kDeepLinkPrefix) + path) != path)
    fail("the stored form does not parse back to the path", link);
  if (config::origin_of(config::page_url(path)) != config::site_url()) fail("the page URL leaves the site", link);
  (void)shell::is_auth_callback(path);
}

std::size_t count(const std::vector<fakes::SentEvent>& sent, std::size_t from, std::string_view name) {
  std::size_t n = 0;
  for (std::size_t i = from; i < sent.size(); ++i) n += sent[i].name == name ? 1 : 0;
  return n;
}

constexpr const char* kShownPages[] = {nullptr, "app://localhost/index.html", "https://app.kestrova.com/tests/1",
                                       "https://checkout.stripe.com/pay"};

void handle_one(fakes::FakeApp& app, lockdown::Lockdown& lockdown, shell::DeepLinkState& deep_links,
                const std::string& link) {
  const auto path = shell::parse_deep_link(link);
  if (path) check_path(link, *path);

  const auto pending_before = deep_links.pending_deep_link;
  const bool delivery = deep_links.deep_link_delivery.load();
  webview::Window* window = app.find_window("main");
  std::optional<url::Url> shown;
  std::size_t navigations_before = 0;
  if (window != nullptr) {
    if (auto page = window->web_view().current_url(); page.ok()) shown = *page;
    navigations_before = app.main_window().fake_view().navigations.size();
  }
  const std::size_t events_before = app.fake_events().sent.size();

  shell::handle_deep_link(app, lockdown, deep_links, link);

  const auto& sent = app.fake_events().sent;
  const std::size_t navigations =
      window != nullptr ? app.main_window().fake_view().navigations.size() - navigations_before : 0;
  const bool stored = path && *path != "/" && !lockdown.active.load();
  if (!stored) {
    if (deep_links.pending_deep_link != pending_before)
      fail("a link that is not stored changed the pending link", link);
    if (navigations != 0) fail("a link that is not stored moved the window", link);
    const std::size_t blocked = count(sent, events_before, "lockdown://event");
    const bool refused_in_test = path && *path != "/" && lockdown.active.load();
    if (blocked != (refused_in_test ? 1u : 0u) || sent.size() - events_before != blocked)
      fail("wrong events for a link that is not stored", link);
    return;
  }
  if (deep_links.pending_deep_link != std::string(shell::kDeepLinkPrefix) + *path)
    fail("the link is not pending", link);
  if (window == nullptr) {
    if (sent.size() != events_before) fail("an event without a window", link);
    return;
  }
  if (delivery) {
    if (count(sent, events_before, "shell://deep-link") != 1 || sent.size() - events_before != 1 ||
        sent.back().payload != "null")
      fail("a page that asked is not told exactly once", link);
    if (navigations != 0) fail("a page that asked was navigated away", link);
    return;
  }
  if (sent.size() != events_before) fail("an event to a page that did not ask", link);
  // No page yet: the window is loading its first one, the start page.
  if (!shown || config::is_start_page_url(*shown)) {
    if (navigations != 0) fail("the start page was navigated away", link);
    return;
  }
  const std::string target = config::page_url(shell::is_auth_callback(*path) ? "/login" : *path).href();
  if (navigations != 1 || app.main_window().fake_view().navigations.back() != target)
    fail("the window did not go to the linked page", link);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t state = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> links;
  for (std::size_t start = 0;;) {
    const std::size_t nul = rest.find('\0', start);
    links.emplace_back(rest.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  // The whole input as one link too, NULs and all (a URL on the site carries
  // them percent-encoded).
  if (const auto whole = shell::parse_deep_link(rest)) check_path(rest, *whole);

  fakes::FakeApp app;
  lockdown::Lockdown lockdown;
  shell::DeepLinkState deep_links;
  lockdown.active.store((state & 1) != 0);
  deep_links.deep_link_delivery.store((state & 2) != 0);
  if ((state & 4) != 0) deep_links.pending_deep_link = "kestrova://tests/waiting";
  if (const char* page = kShownPages[(state >> 3) & 3]) app.main_window().fake_view().show_page(page);
  if ((state & 32) != 0) app.remove_main_window();

  for (const auto& link : links) handle_one(app, lockdown, deep_links, link);

  // One notification of the same links: all of them, or none when one is not
  // a URL.
  bool all_urls = true;
  for (const auto& link : links) all_urls = all_urls && url::parse(link).ok();
  const auto pending_before = deep_links.pending_deep_link;
  const std::size_t events_before = app.fake_events().sent.size();
  shell::handle_opened_links(app, lockdown, deep_links, links);
  if (!all_urls && (deep_links.pending_deep_link != pending_before || app.fake_events().sent.size() != events_before))
    fail("a notification with a link that is not a URL changed something", rest);

  const auto waiting = deep_links.pending_deep_link;
  auto start = shell::shell_start_url(deep_links);
  if (!start.ok() || !start->is_string()) fail("shell_start_url failed", rest);
  auto start_url = url::parse(start->get<std::string>());
  if (!start_url.ok() || !config::is_site_url(*start_url)) fail("shell_start_url left the site", rest);
  if (deep_links.pending_deep_link != waiting) fail("shell_start_url changed the pending link", rest);

  // The start page leaves for the page it was given: a link it was offered
  // stops waiting, a sign-in callback waits on for the sign-in page.
  shell::on_main_frame_navigation(deep_links, url::parse("app://localhost/index.html").value(), *start_url);
  const auto waiting_path = waiting ? shell::parse_deep_link(*waiting) : std::nullopt;
  const bool offered = waiting_path && !shell::is_auth_callback(*waiting_path);
  if (offered ? deep_links.pending_deep_link.has_value() : deep_links.pending_deep_link != waiting)
    fail("leaving the start page did not settle the link it was given", rest);

  const auto left = deep_links.pending_deep_link;
  auto taken = shell::shell_take_deep_link(deep_links, config::page_url("/tests/1"));
  if (!taken.ok() || deep_links.pending_deep_link || !deep_links.deep_link_delivery.load())
    fail("the link was not taken", rest);
  if ((left && (!taken->is_string() || taken->get<std::string>() != *left)) || (!left && !taken->is_null()))
    fail("the link taken is not the one pending", rest);
  return 0;
}
