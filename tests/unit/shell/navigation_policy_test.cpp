#include <gtest/gtest.h>

#include "shell/navigation_policy.h"

// The unit-test build: site https://app.kestrova.com, outside hosts
// challenges.cloudflare.com and stripe.com.

namespace kestrova::shell {
namespace {

using V = NavigationVerdict;

url::Url parse_ok(std::string_view text) {
  auto parsed = url::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : url::Url{};
}

TEST(ClassifyNavigation, ByRowInAndOutOfLockdown) {
  const struct {
    const char* url;
    V unlocked;
    V locked;
  } cases[] = {
      {"data:text/html,hi", V::Allow, V::Allow},
      {"blob:https://app.kestrova.com/1234", V::Allow, V::Allow},
      {"about:blank", V::Allow, V::Allow},
      {"about:srcdoc", V::Allow, V::Allow},
      {"app://localhost/index.html", V::Allow, V::Allow},
      {"app://elsewhere/index.html", V::Block, V::Block},
      {"http://app.localhost/index.html", V::OpenExternally, V::Block},
      {"https://app.localhost:8443/", V::OpenExternally, V::Block},
      {"https://app.kestrova.com/tests/7", V::Allow, V::Allow},
      {"https://challenges.cloudflare.com/turnstile", V::Allow, V::Allow},
      {"https://a.b.challenges.cloudflare.com/x", V::Allow, V::Allow},
      {"https://checkout.stripe.com/pay", V::Allow, V::Allow},
      {"http://challenges.cloudflare.com/x", V::OpenExternally, V::Block},
      {"https://notstripe.com/", V::OpenExternally, V::Block},
      {"https://stripe.com.evil.example/", V::OpenExternally, V::Block},
      {"http://app.kestrova.com/", V::OpenExternally, V::Block},
      {"https://example.com/", V::OpenExternally, V::Block},
      {"mailto:someone@example.com", V::OpenExternally, V::Block},
      {"tel:+4412345", V::OpenExternally, V::Block},
      {"file:///etc/passwd", V::Block, V::Block},
      {"ftp://example.com/", V::Block, V::Block},
      {"wss://app.kestrova.com/", V::Block, V::Block},
      {"javascript:alert(1)", V::Block, V::Block},
      {"kestrova:/tests/7", V::Block, V::Block},
  };
  for (const auto& c : cases) {
    const auto url = parse_ok(c.url);
    EXPECT_EQ(classify_navigation(url, false), c.unlocked) << c.url;
    EXPECT_EQ(classify_navigation(url, true), c.locked) << c.url << " (locked)";
  }
}

TEST(IsOutsideHost, NeverForIpAddressesOrOtherSchemes) {
  EXPECT_TRUE(is_outside_host(parse_ok("https://CHALLENGES.cloudflare.com/")));
  EXPECT_FALSE(is_outside_host(parse_ok("https://cloudflare.com/")));
  EXPECT_FALSE(is_outside_host(parse_ok("https://1.2.3.4/")));
  EXPECT_FALSE(is_outside_host(parse_ok("https://[::1]/")));
  EXPECT_FALSE(is_outside_host(parse_ok("wss://stripe.com/")));
}

TEST(BlockedDetail, HostElseScheme) {
  EXPECT_EQ(blocked_detail(parse_ok("https://Example.COM:8443/x?y")), "example.com");
  EXPECT_EQ(blocked_detail(parse_ok("http://[::1]:80/")), "[::1]");
  EXPECT_EQ(blocked_detail(parse_ok("mailto:a@b.c")), "mailto");
  EXPECT_EQ(blocked_detail(parse_ok("file:///etc/passwd")), "file");
  EXPECT_EQ(blocked_detail(parse_ok("data:text/plain,x")), "data");
}

}  // namespace
}  // namespace kestrova::shell
