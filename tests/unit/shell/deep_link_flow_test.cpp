// Deep links, the start URL and external links against the web-view fakes.

#include <gtest/gtest.h>

#include "fakes/fake_webview.h"
#include "shell/deep_link.h"
#include "shell/external_links.h"
#include "shell/navigation_handlers.h"
#include "shell/start_url.h"

namespace kestrova::shell {
namespace {

constexpr const char* kBlocked =
    R"({"kind":"navigation-blocked","awayMs":null,"detail":"link opened during the test","count":null})";

class ShellFlow : public ::testing::Test {
 protected:
  ShellFlow() { show("app://localhost/index.html"); }

  void show(const char* url) { app_.main_window().fake_view().show_page(url); }
  url::Url parse_ok(const char* text) { return url::parse(text).value(); }
  std::vector<std::string>& window_calls() { return app_.main_window().calls; }
  std::vector<std::string>& navigations() { return app_.main_window().fake_view().navigations; }
  std::vector<fakes::SentEvent>& events() { return app_.fake_events().sent; }
  std::optional<std::string> pending() {
    std::lock_guard lock(deep_links_.pending_deep_link_mutex);
    return deep_links_.pending_deep_link;
  }
  std::string start_url() { return shell_start_url(deep_links_).value().get<std::string>(); }
  nlohmann::ordered_json take(const char* caller) {
    return shell_take_deep_link(deep_links_, parse_ok(caller)).value();
  }
  void leave_start_page(const char* target) {
    on_main_frame_navigation(deep_links_, parse_ok("app://localhost/index.html"), parse_ok(target));
  }

  fakes::FakeApp app_;
  lockdown::Lockdown lockdown_;
  DeepLinkState deep_links_;
};

TEST_F(ShellFlow, LaunchLinkWaitsUntilTheStartPageLeavesForIt) {
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:tests/7/");
  EXPECT_EQ(pending(), "kestrova://tests/7");
  EXPECT_EQ(window_calls(), (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_TRUE(navigations().empty());  // the start page asks for it
  // Every failed probe asks again and gets the same page.
  EXPECT_EQ(start_url(), "https://app.kestrova.com/tests/7");
  EXPECT_EQ(start_url(), "https://app.kestrova.com/tests/7");
  EXPECT_EQ(pending(), "kestrova://tests/7");

  leave_start_page("https://app.kestrova.com/tests/7");
  EXPECT_FALSE(pending());
  EXPECT_EQ(start_url(), "https://app.kestrova.com/login");
}

// The window has not committed its first page (the start page) when the
// links it was launched with arrive: they wait for it too.
TEST_F(ShellFlow, LinkBeforeTheFirstPageWaitsForTheStartPage) {
  for (const char* link : {"kestrova:/tests/7", "kestrova:/auth/callback?code=x"}) {
    app_.main_window().fake_view().show_page(std::nullopt);
    handle_deep_link(app_, lockdown_, deep_links_, link);
    EXPECT_TRUE(navigations().empty()) << link;
    EXPECT_EQ(pending(), "kestrova:/" + std::string(link + 9)) << link;
  }
}

// A link handed over while the start page retries replaces the one it was
// offered; the start page opens the newer one.
TEST_F(ShellFlow, LinkWhileTheStartPageRetriesReplacesTheOfferedOne) {
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/7");
  EXPECT_EQ(start_url(), "https://app.kestrova.com/tests/7");
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/8?x=1");
  EXPECT_TRUE(navigations().empty());
  EXPECT_EQ(start_url(), "https://app.kestrova.com/tests/8?x=1");
  leave_start_page("https://app.kestrova.com/tests/8?x=1");
  EXPECT_FALSE(pending());
}

// Only the start page leaving for the site, with the link it was offered
// still the latest, uses the link up.
TEST_F(ShellFlow, OnlyTheStartPageLeavingForTheSiteUsesTheLinkUp) {
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/7");
  leave_start_page("https://app.kestrova.com/login");  // never offered: kept
  EXPECT_EQ(pending(), "kestrova://tests/7");

  EXPECT_EQ(start_url(), "https://app.kestrova.com/tests/7");
  on_main_frame_navigation(deep_links_, parse_ok("https://app.kestrova.com/a"), parse_ok("https://app.kestrova.com/b"));
  on_main_frame_navigation(deep_links_, parse_ok("app://localhost/index.html"), parse_ok("https://example.com/"));
  EXPECT_EQ(pending(), "kestrova://tests/7");

  // Arrived after the offer, while the probe was on its way: waits for the
  // page that opens.
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/9");
  leave_start_page("https://app.kestrova.com/tests/7");
  EXPECT_EQ(pending(), "kestrova://tests/9");
  EXPECT_EQ(take("https://app.kestrova.com/tests/7"), "kestrova://tests/9");
}

TEST_F(ShellFlow, SignInCallbackStaysPendingForTheSignInPage) {
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/auth/callback?code=abc");
  EXPECT_EQ(start_url(), "https://app.kestrova.com/login");
  EXPECT_EQ(take("https://app.kestrova.com/login"), "kestrova://auth/callback?code=abc");
  EXPECT_TRUE(deep_links_.deep_link_delivery.load());
  EXPECT_EQ(take("https://app.kestrova.com/login"), nullptr);
}

TEST_F(ShellFlow, RootLinkOnlyBringsTheWindowForward) {
  for (const char* link : {"kestrova:", "kestrova:///", "https://app.kestrova.com"}) {
    window_calls().clear();
    handle_deep_link(app_, lockdown_, deep_links_, link);
    EXPECT_EQ(window_calls().size(), 3u) << link;
    EXPECT_FALSE(pending()) << link;
  }
}

TEST_F(ShellFlow, PageThatAskedGetsAnEventOthersAreNavigated) {
  show("https://app.kestrova.com/dashboard");
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/1");
  EXPECT_EQ(navigations(), (std::vector<std::string>{"https://app.kestrova.com/tests/1"}));
  EXPECT_TRUE(events().empty());

  EXPECT_EQ(take("https://app.kestrova.com/tests/1"), "kestrova://tests/1");
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/2");
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/3");
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].name, "shell://deep-link");
  EXPECT_EQ(events()[0].payload, "null");
  EXPECT_FALSE(events()[0].window_label);
  EXPECT_EQ(navigations().size(), 1u);
  EXPECT_EQ(pending(), "kestrova://tests/3");  // only the latest waits
}

TEST_F(ShellFlow, CallbackLinkNavigatesAPageThatHasNotAskedToSignIn) {
  show("https://app.kestrova.com/dashboard");
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/auth/callback?a=1&error=denied");
  EXPECT_EQ(navigations(), (std::vector<std::string>{"https://app.kestrova.com/login"}));
  EXPECT_EQ(pending(), "kestrova://auth/callback?a=1&error=denied");
}

TEST_F(ShellFlow, StartPageTakesWithoutAskingForEvents) {
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/x");
  EXPECT_EQ(take("app://localhost/index.html"), "kestrova://x");
  EXPECT_FALSE(deep_links_.deep_link_delivery.load());
}

TEST_F(ShellFlow, DuringLockdownALinkIsRefusedWithOneEvent) {
  lockdown_.active = true;
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/tests/9");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].window_label, "main");
  EXPECT_EQ(events()[0].payload, kBlocked);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(window_calls().empty());
}

TEST_F(ShellFlow, InvalidOrForeignLinksAreDropped) {
  for (const char* link : {"https://other.example/tests/7", "kestrova:/a\nb", "nonsense"}) {
    handle_deep_link(app_, lockdown_, deep_links_, link);
  }
  EXPECT_FALSE(pending());
  EXPECT_TRUE(window_calls().empty());
}

TEST_F(ShellFlow, OpenedLinksAreAllOrNothing) {
  handle_opened_links(app_, lockdown_, deep_links_, {"kestrova:/a", "not a url"});
  EXPECT_FALSE(pending());
  handle_opened_links(app_, lockdown_, deep_links_, {"kestrova:/a", "KESTROVA:/b"});
  EXPECT_EQ(pending(), "kestrova://b");
}

TEST_F(ShellFlow, WithoutAWindowTheLinkWaits) {
  app_.remove_main_window();
  handle_deep_link(app_, lockdown_, deep_links_, "kestrova:/later");
  EXPECT_EQ(pending(), "kestrova://later");
}

TEST_F(ShellFlow, OpenExternal) {
  const struct {
    const char* url;
    const char* error;  // nullptr: opened
  } cases[] = {
      {"https://example.com/x", nullptr},
      {"https://app.kestrova.com/", nullptr},
      {"mailto:a@b.c", nullptr},
      {"tel:+441234", nullptr},
      {"ftp://example.com/", "unsupported link"},
      {"file:///etc/passwd", "unsupported link"},
      {"example.com", "relative URL without a base"},
      {"https://exa mple.com", "invalid domain character"},
  };
  for (const auto& c : cases) {
    const auto result = shell_open_external(app_, lockdown_, c.url);
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.url;
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result.ok()) << c.url << ": " << result.error();
      EXPECT_EQ(app_.fake_opener().opened.back(), url::parse(c.url)->href());
    }
  }
  lockdown_.active = true;
  const auto refused = shell_open_external(app_, lockdown_, "not even a url");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Links are closed during the test.");
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].payload,
            R"({"kind":"navigation-blocked","awayMs":null,"detail":"external link","count":null})");
}

TEST_F(ShellFlow, NavigationHandlerOpensOutsideOrBlocksDuringLockdown) {
  const NavigationContext click{true, false, std::nullopt};
  EXPECT_TRUE(allow_navigation(app_, lockdown_, parse_ok("https://app.kestrova.com/a"), click));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, parse_ok("https://example.com/a"), click));
  EXPECT_EQ(app_.fake_opener().opened, (std::vector<std::string>{"https://example.com/a"}));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, parse_ok("file:///etc/passwd"), click));
  EXPECT_TRUE(events().empty());

  lockdown_.active = true;
  EXPECT_FALSE(allow_navigation(app_, lockdown_, parse_ok("https://example.com/b"), click));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, parse_ok("mailto:a@b.c"), click));
  EXPECT_TRUE(allow_navigation(app_, lockdown_, parse_ok("https://challenges.cloudflare.com/x"), click));
  EXPECT_EQ(app_.fake_opener().opened.size(), 1u);
  ASSERT_EQ(events().size(), 2u);
  EXPECT_EQ(events()[0].payload, R"({"kind":"navigation-blocked","awayMs":null,"detail":"example.com","count":null})");
  EXPECT_EQ(events()[1].payload, R"({"kind":"navigation-blocked","awayMs":null,"detail":"mailto","count":null})");
}

// The kiosk test session hands nothing to the desktop, in a test or out of
// one: a clicked outside link, a link a page opens in a new window and
// shell_open_external are refused, and the site hears of each.
TEST_F(ShellFlow, TheTestSessionHandsNoLinkToTheDesktop) {
  app_.fake_opener().test_session = true;
  const NavigationContext click{true, false, std::nullopt};
  EXPECT_TRUE(allow_navigation(app_, lockdown_, parse_ok("https://app.kestrova.com/a"), click));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, parse_ok("https://example.com/a"), click));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, parse_ok("mailto:a@b.c"), click));
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://example.org/w"), true), NewWindowDecision::Deny);
  const auto refused = shell_open_external(app_, lockdown_, "https://example.com/");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Links are closed during the test.");
  EXPECT_TRUE(app_.fake_opener().opened.empty());
  ASSERT_EQ(events().size(), 4u);
  EXPECT_EQ(events()[0].payload, R"({"kind":"navigation-blocked","awayMs":null,"detail":"example.com","count":null})");
  EXPECT_EQ(events()[1].payload, R"({"kind":"navigation-blocked","awayMs":null,"detail":"mailto","count":null})");
  EXPECT_EQ(events()[2].payload, R"({"kind":"navigation-blocked","awayMs":null,"detail":"example.org","count":null})");
  EXPECT_EQ(events()[3].payload,
            R"({"kind":"navigation-blocked","awayMs":null,"detail":"external link","count":null})");
}

// The attack: a cross-origin frame sets its location to a mail link with an
// attachment and no one clicks. Only the site's own page, or a click, reaches
// the mail program, and never with the attachment.
TEST_F(ShellFlow, NoLinkLeavesWithoutAClickUnlessTheSitesOwnPageAsked) {
  const auto mail = parse_ok("mailto:someone@example.com?subject=hi&attach=/etc/hostname");
  const auto site_page = parse_ok("https://app.kestrova.com/tests/7");
  EXPECT_FALSE(allow_navigation(app_, lockdown_, mail, NavigationContext{false, false, site_page}));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, mail,
                                NavigationContext{false, true, parse_ok("https://checkout.stripe.com/pay")}));
  EXPECT_TRUE(app_.fake_opener().opened.empty());

  EXPECT_FALSE(allow_navigation(app_, lockdown_, mail, NavigationContext{false, true, site_page}));
  EXPECT_FALSE(allow_navigation(app_, lockdown_, mail, NavigationContext{true, false, std::nullopt}));
  EXPECT_EQ(app_.fake_opener().opened, (std::vector<std::string>{"mailto:someone@example.com?subject=hi",
                                                                 "mailto:someone@example.com?subject=hi"}));
  EXPECT_TRUE(events().empty());
}

TEST_F(ShellFlow, SecondWindowShowsOutsideHostsAndSendsSitePagesToTheMainWindow) {
  const NavigationContext script{false, true, parse_ok("https://checkout.stripe.com/pay")};
  EXPECT_TRUE(allow_second_window_navigation(app_, lockdown_, parse_ok("https://checkout.stripe.com/3ds"), script));
  EXPECT_TRUE(allow_second_window_navigation(app_, lockdown_, parse_ok("about:blank"), script));
  EXPECT_FALSE(allow_second_window_navigation(app_, lockdown_, parse_ok("https://app.kestrova.com/done"), script));
  EXPECT_EQ(navigations(), (std::vector<std::string>{"https://app.kestrova.com/done"}));
  EXPECT_FALSE(allow_second_window_navigation(app_, lockdown_, parse_ok("https://example.com/"), script));
  EXPECT_TRUE(app_.fake_opener().opened.empty());
  EXPECT_FALSE(allow_second_window_navigation(app_, lockdown_, parse_ok("https://example.com/"),
                                              NavigationContext{true, false, std::nullopt}));
  EXPECT_EQ(app_.fake_opener().opened, (std::vector<std::string>{"https://example.com/"}));
  EXPECT_FALSE(allow_second_window_navigation(app_, lockdown_, parse_ok("file:///etc/passwd"), script));

  lockdown_.active = true;
  EXPECT_FALSE(allow_second_window_navigation(app_, lockdown_, parse_ok("https://app.kestrova.com/x"), script));
  EXPECT_EQ(navigations().size(), 1u);
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0].payload,
            R"({"kind":"navigation-blocked","awayMs":null,"detail":"app.kestrova.com","count":null})");
}

TEST_F(ShellFlow, NewWindowRules) {
  using D = NewWindowDecision;
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://app.kestrova.com/p"), true), D::Deny);
  EXPECT_EQ(navigations(), (std::vector<std::string>{"https://app.kestrova.com/p"}));
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://checkout.stripe.com/s"), true), D::Allow);
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("about:blank"), true), D::Allow);
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("about:blank#x"), true), D::Deny);
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://example.com/"), true), D::Deny);
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://example.com/unasked"), false), D::Deny);
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("data:text/html,x"), true), D::Deny);
  EXPECT_EQ(app_.fake_opener().opened, (std::vector<std::string>{"https://example.com/"}));

  lockdown_.active = true;
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://app.kestrova.com/q"), true), D::Deny);
  EXPECT_EQ(decide_new_window(app_, lockdown_, parse_ok("https://checkout.stripe.com/s"), true), D::Deny);
  EXPECT_EQ(events().size(), 2u);
  EXPECT_EQ(navigations().size(), 1u);
}

TEST(WindowFront, UnminimizeShowFocusInOrderDespiteFailures) {
  fakes::FakeApp app;
  app.main_window().failing = {"unminimize", "show"};
  bring_main_window_to_front(app);
  EXPECT_EQ(app.main_window().calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  app.remove_main_window();
  bring_main_window_to_front(app);  // no window: nothing happens
}

}  // namespace
}  // namespace kestrova::shell
