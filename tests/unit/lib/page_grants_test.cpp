/*
 * Checks what a page is allowed to do, judged by its window label and where it comes from. One
 * decision is made for each command, one asks whether an origin holds any grant at all, and one
 * whether a page gets events. The first two take an origin as text, the last a parsed URL.
 */
#include "lib/page_grants.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

struct OriginCase {
  const char* window;
  const char* origin;
  const char* command;
  bool allowed;
};

TEST(OriginDecision, OnlyTheSiteAndTheStartPageOfMainMayCall) {
  // The origin is compared as exact text: another port or scheme, a longer host, a trailing slash,
  // a path, a user part or capitals all fail. Nothing is normalised, so a caller has to pass the
  // plain origin and not a page URL.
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
  EXPECT_TRUE(origin_holds_any_grant("main", "https://app.kestrova.com"));
  EXPECT_FALSE(origin_holds_any_grant("main", "https://evil.example"));
  // Browsers write an opaque origin as the text null, so it must not match a grant.
  EXPECT_FALSE(origin_holds_any_grant("main", "null"));
}

TEST(EventGrant, FollowsThePageUrl) {
  // Unlike the origins above, a page URL may carry a path, a query and a fragment without losing
  // the grant.
  auto site = url::parse("https://app.kestrova.com/tests/1?x#y");
  auto start = url::parse("app://localhost/index.html");
  auto other = url::parse("https://evil.example/");
  ASSERT_TRUE(site && start && other);
  EXPECT_TRUE(page_receives_events("main", *site));
  EXPECT_TRUE(page_receives_events("main", *start));
  EXPECT_FALSE(page_receives_events("main", *other));
  EXPECT_FALSE(page_receives_events("other", *site));
}

}  // namespace
}  // namespace kestrova
