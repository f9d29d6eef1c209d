/*
 * Pins which URLs count as the site, which count as the built-in start page, and how a path
 * becomes a page address. URLs are parsed first and judged by their parsed parts, so spelling
 * differences such as upper case or a default port do not matter, while another scheme, host or
 * port does. The caller check at the end combines the two kinds of page and turns everything else
 * away with an error.
 */
#include <gtest/gtest.h>

#include "config/caller_page.h"
#include "config/site.h"

// The unit-test build settings name https://app.kestrova.com as the site; the
// table-driven origin cases below exercise origin_of directly, since the
// setting itself is fixed per build.

namespace kestrova::config {
namespace {

url::Url parse_ok(std::string_view text) {
  auto parsed = url::parse(text);
  // EXPECT is used because ASSERT needs a function returning void. After a failed parse the caller
  // goes on with an empty Url, and the failure is already reported.
  EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
  return parsed.ok() ? std::move(parsed).value() : url::Url{};
}

TEST(OriginOf, CanonicalFormOfHttpUrls) {
  // Only http and https URLs have an origin here. The first row loses its path, query and
  // fragment, is lowered, and drops port 443 as the default for https; 8443 is kept. A user name
  // and password are not part of the origin.
  const struct {
    const char* url;
    const char* origin;  // nullptr: none
  } cases[] = {
      {"HTTPS://App.Kestrova.COM:443/some/path?q#f", "https://app.kestrova.com"},
      {"https://app.kestrova.com:8443/x", "https://app.kestrova.com:8443"},
      {"http://app.kestrova.com:80/", "http://app.kestrova.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"https://user:pw@app.kestrova.com/", "https://app.kestrova.com"},
      {"ftp://app.kestrova.com/", nullptr},
      {"app://localhost/index.html", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"file:///etc/passwd", nullptr},
  };
  for (const auto& c : cases) {
    const auto origin = origin_of(parse_ok(c.url));
    if (c.origin) {
      ASSERT_TRUE(origin.has_value()) << c.url;
      EXPECT_EQ(*origin, c.origin) << c.url;
    } else {
      EXPECT_FALSE(origin.has_value()) << c.url;
    }
  }
}

TEST(SiteUrl, IsTheOriginOfTheSetting) {
  EXPECT_EQ(site_url(), "https://app.kestrova.com");
  ASSERT_EQ(allowed_origins(), std::vector<std::string>{"https://app.kestrova.com"});
}

TEST(IsSiteUrl, OnlyTheExactOrigin) {
  // Path and query play no part. The refused addresses differ in one respect each: scheme, an
  // extra label in front, port, or a longer host that merely begins with the site's name.
  EXPECT_TRUE(is_site_url(parse_ok("https://app.kestrova.com/tests/7?x=1")));
  EXPECT_TRUE(is_site_url(parse_ok("https://APP.kestrova.com:443/")));
  EXPECT_FALSE(is_site_url(parse_ok("http://app.kestrova.com/")));
  EXPECT_FALSE(is_site_url(parse_ok("https://www.app.kestrova.com/")));
  EXPECT_FALSE(is_site_url(parse_ok("https://app.kestrova.com:8443/")));
  EXPECT_FALSE(is_site_url(parse_ok("https://app.kestrova.com.evil.example/")));
  EXPECT_FALSE(is_site_url(parse_ok("app://localhost/index.html")));
}

TEST(IsStartPageUrl, OnlyTheAssetScheme) {
  // Scheme and host decide, and the path does not: both "/" and "/index.html" qualify.
  const struct {
    const char* url;
    bool start_page;
  } cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      // Served by whatever listens on the loopback interface.
      {"http://app.localhost/index.html", false},
      {"https://app.localhost/", false},
      {"http://app.localhost:47812/other.html", false},
      {"app://localhost.evil/", false},
      {"app://other/", false},
      {"https://x.app.localhost/", false},
      {"https://app.localhost.example/", false},
      {"ftp://app.localhost/", false},
      {"https://app.kestrova.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_start_page_url(parse_ok(c.url)), c.start_page) << c.url;
}

TEST(PageUrl, StaysOnTheSite) {
  // White space around the path and its leading slashes are dropped, then the rest is put after
  // the site's origin and one slash. That slash matters for "@evil.example": without it the site's
  // name would be read as a user name and the rest as the host. In the backslash row one slash is
  // removed, two backslashes remain, and the parser turns them into slashes, giving three in a row
  // with the host unchanged.
  const struct {
    const char* path;
    const char* url;
  } cases[] = {
      {"", "https://app.kestrova.com/"},
      {"/", "https://app.kestrova.com/"},
      {"tests/7", "https://app.kestrova.com/tests/7"},
      {"  /a?b=1#c\t\n", "https://app.kestrova.com/a?b=1#c"},
      {"\u00a0/a\u3000", "https://app.kestrova.com/a"},
      {"//other/x", "https://app.kestrova.com/other/x"},
      {"///three", "https://app.kestrova.com/three"},
      {"//evil.example", "https://app.kestrova.com/evil.example"},
      {"/\\\\evil.example/x", "https://app.kestrova.com///evil.example/x"},
      {"@evil.example", "https://app.kestrova.com/@evil.example"},
      {"/a b", "https://app.kestrova.com/a%20b"},
  };
  for (const auto& c : cases) EXPECT_EQ(page_url(c.path).href(), c.url) << c.path;
}

TEST(CallerPage, TrustsOnlySiteAndStartPage) {
  EXPECT_TRUE(check_caller_page(parse_ok("https://app.kestrova.com/t")).ok());
  EXPECT_TRUE(check_caller_page(parse_ok("app://localhost/index.html")).ok());
  const auto outside = check_caller_page(parse_ok("https://challenges.cloudflare.com/x"));
  ASSERT_FALSE(outside.ok());
  EXPECT_EQ(outside.error(), "not allowed from this page");
  // Any local process can listen there.
  EXPECT_FALSE(check_caller_page(parse_ok("http://app.localhost:47812/index.html")).ok());
  // A failure to read the page's address is passed on with its own message, not replaced by the
  // refusal text.
  const auto unreadable = caller_page_url(Result<url::Url>(error("web view has no page")));
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error(), "web view has no page");
  const auto url = caller_page_url(parse_ok("https://app.kestrova.com/t?q=1"));
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "https://app.kestrova.com/t?q=1");
}

}  // namespace
}  // namespace kestrova::config
