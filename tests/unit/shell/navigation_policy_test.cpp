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

// A second window shows outside hosts and about:, data:, blob: pages; the
// site's pages go to the main window (not during a test: a load there would
// end it); the rest goes where the main window's policy sends it.
TEST(ClassifySecondWindowNavigation, ByRowInAndOutOfLockdown) {
  using S = SecondWindowVerdict;
  const struct {
    const char* url;
    S unlocked;
    S locked;
  } cases[] = {
      {"about:blank", S::Allow, S::Allow},
      {"about:srcdoc", S::Allow, S::Allow},
      {"data:text/html,hi", S::Allow, S::Allow},
      {"blob:https://checkout.stripe.com/1234", S::Allow, S::Allow},
      {"https://checkout.stripe.com/pay", S::Allow, S::Allow},
      {"https://a.challenges.cloudflare.com/x", S::Allow, S::Allow},
      {"https://app.kestrova.com/tests/7", S::ToMainWindow, S::Block},
      {"https://exams.kestrova.com:8443/", S::OpenExternally, S::Block},
      {"app://localhost/index.html", S::ToMainWindow, S::Block},
      {"app://elsewhere/", S::Block, S::Block},
      {"http://app.localhost/index.html", S::OpenExternally, S::Block},
      {"https://example.com/", S::OpenExternally, S::Block},
      {"http://stripe.com/", S::OpenExternally, S::Block},
      {"mailto:someone@example.com", S::OpenExternally, S::Block},
      {"tel:+4412345", S::OpenExternally, S::Block},
      {"file:///etc/passwd", S::Block, S::Block},
      {"javascript:alert(1)", S::Block, S::Block},
  };
  for (const auto& c : cases) {
    const auto url = parse_ok(c.url);
    EXPECT_EQ(classify_second_window_navigation(url, false), c.unlocked) << c.url;
    EXPECT_EQ(classify_second_window_navigation(url, true), c.locked) << c.url << " (locked)";
  }
}

// A link leaves for the desktop when the user asked, or when the site's own
// page shown in the window asked; a frame of another origin asking without
// a click looks like neither.
TEST(MayOpenExternally, AUserGestureOrTheSitesOwnPage) {
  const struct {
    bool gesture;
    bool main_frame;
    const char* shown;
    bool allowed;
  } cases[] = {
      {true, false, nullptr, true},
      {true, false, "https://example.com/", true},
      {false, false, "https://app.kestrova.com/tests/7", false},
      {false, true, "https://app.kestrova.com/tests/7", true},
      {false, true, "app://localhost/index.html", true},
      {false, true, "https://checkout.stripe.com/pay", false},
      {false, true, "about:blank", false},
      {false, true, "blob:https://app.kestrova.com/1234", false},
      {false, true, nullptr, false},
  };
  for (const auto& c : cases) {
    NavigationContext context{c.gesture, c.main_frame, std::nullopt};
    if (c.shown != nullptr) context.shown_page = parse_ok(c.shown);
    EXPECT_EQ(may_open_externally(context), c.allowed)
        << c.gesture << c.main_frame << " " << (c.shown != nullptr ? c.shown : "(none)");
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
