#include "app/page_grants.h"

#include "app/command_table.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// A helper that returns a value cannot use ASSERT_TRUE, so a failed parse is recorded and an empty
// Url is returned, which lets the loop carry on.
url::Url parse_ok(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : url::Url{};
}

// Port 443 is the https default, so writing it out still names the site. The scheme counts as much
// as the host: http to the same host is refused.
TEST(PageGrants, EveryCommandForTheStartPageAndTheSiteInMainOnly) {
  const struct {
    const char* window;
    const char* page;
    bool granted;
  } cases[] = {
      {"main", "app://localhost/index.html", true},
      {"main", "https://app.kestrova.com/tests/7", true},
      {"main", "https://app.kestrova.com:443/", true},
      {"other", "https://app.kestrova.com/", false},
      {"other", "app://localhost/index.html", false},
      {"main", "http://app.kestrova.com/", false},
      {"main", "https://evil.example/", false},
      {"main", "https://challenges.cloudflare.com/x", false},
      {"main", "app://elsewhere/index.html", false},
      // Served by whatever listens on loopback, not by the application.
      {"main", "http://app.localhost/index.html", false},
      {"main", "about:blank", false},
      {"main", "data:text/html,x", false},
  };
  for (const auto& c : cases) {
    const auto page = parse_ok(c.page);
    for (const auto& spec : command_table()) {
      EXPECT_EQ(page_may_call(c.window, page, spec.name), c.granted) << c.window << " " << c.page << " " << spec.name;
    }
    // A name outside the table is refused even on pages that hold every grant.
    EXPECT_FALSE(page_may_call(c.window, page, "not_a_command")) << c.page;
  }
}

struct OriginCase {
  const char* window;
  const char* origin;
  const char* command;
  bool allowed;
};

// An origin has no path, user or trailing slash, so forms a URL parser would accept or normalize,
// such as the upper-case one, are refused here. The host ending in .evil.example would pass a mere
// prefix comparison. "null" is what browsers send for an opaque origin.
TEST(OriginDecision, OnlyTheSiteAndTheStartPageOfMainMayCall) {
  const OriginCase cases[] = {
      {"main", "https://app.kestrova.com", "secure_get", true},
      {"main", "https://app.kestrova.com", "close_apps", true},
      {"main", "app://localhost", "lockdown_status", true},
      {"main", "app://localhost", "shell_start_url", true},
      {"other", "https://app.kestrova.com", "secure_get", false},
      {"main", "https://app.kestrova.com:444", "secure_get", false},
      {"main", "http://app.kestrova.com", "secure_get", false},
      {"main", "https://evil.example", "lockdown_status", false},
      {"main", "https://app.kestrova.com.evil.example", "secure_get", false},
      {"main", "null", "lockdown_status", false},
      {"main", "", "lockdown_status", false},
      {"main", "https://app.kestrova.com/", "secure_get", false},
      {"main", "https://app.kestrova.com/x", "secure_get", false},
      {"main", "https://user@app.kestrova.com", "secure_get", false},
      {"main", "HTTPS://APP.KESTROVA.COM", "secure_get", false},
      {"main", "https://app.kestrova.com", "not_a_command", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_may_call(c.window, c.origin, c.command), c.allowed)
        << c.window << " " << c.origin << " " << c.command;
  }
  // This query names no command: it asks whether the origin may call anything at all.
  EXPECT_TRUE(origin_holds_any_grant("main", "https://app.kestrova.com"));
  EXPECT_FALSE(origin_holds_any_grant("main", "https://evil.example"));
  EXPECT_FALSE(origin_holds_any_grant("main", "null"));
}

// Path, query and fragment do not matter for the site, but the window does: the same URL in
// "other" receives no events.
TEST(EventGrant, FollowsThePageUrl) {
  auto site = url::parse("https://app.kestrova.com/tests/1?x#y");
  auto start = url::parse("app://localhost/index.html");
  auto other = url::parse("https://evil.example/");
  // Stops the test before a failed parse is dereferenced below.
  ASSERT_TRUE(site && start && other);
  EXPECT_TRUE(page_receives_events("main", *site));
  EXPECT_TRUE(page_receives_events("main", *start));
  EXPECT_FALSE(page_receives_events("main", *other));
  EXPECT_FALSE(page_receives_events("other", *site));
}

}  // namespace
}  // namespace kestrova::app
