/*
 * Pins the JSON that pages receive for a lockdown event, who receives it and which event names are
 * accepted. Payloads are compared as text, so key order and explicit nulls count as part of the
 * format. The sending tests read what the fake application recorded.
 */
#include "lockdown/lockdown_event.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/fake_webview.h"

namespace kestrova::lockdown {
namespace {

TEST(LockdownEventJson, AlwaysFourKeysInOrderWithNulls) {
  // Zero must stay apart from null, and the largest 64-bit and 32-bit values must come out digit
  // for digit. The last row shows escaping: quote, backslash, newline and the control byte are
  // escaped, while the two UTF-8 bytes of é pass through unchanged.
  const std::pair<LockdownEvent, std::string> cases[] = {
      {{"focus-lost", std::nullopt, std::nullopt, std::nullopt},
       R"({"kind":"focus-lost","awayMs":null,"detail":null,"count":null})"},
      {{"focus-returned", 0, std::nullopt, std::nullopt},
       R"({"kind":"focus-returned","awayMs":0,"detail":null,"count":null})"},
      {{"focus-returned", 18446744073709551615ULL, std::nullopt, std::nullopt},
       R"({"kind":"focus-returned","awayMs":18446744073709551615,"detail":null,"count":null})"},
      {{"displays", std::nullopt, std::nullopt, 4294967295u},
       R"({"kind":"displays","awayMs":null,"detail":null,"count":4294967295})"},
      {{"screen-share-app", std::nullopt, "Slack", std::nullopt},
       R"({"kind":"screen-share-app","awayMs":null,"detail":"Slack","count":null})"},
      {{"navigation-blocked", std::nullopt, "a\"b\\c\nd\x01 \xc3\xa9", std::nullopt},
       "{\"kind\":\"navigation-blocked\",\"awayMs\":null,\"detail\":\"a\\\"b\\\\c\\nd\\u0001 \xc3\xa9\",\"count\":null}"},
  };
  for (const auto& [event, json] : cases) {
    EXPECT_EQ(to_json(event), json);
    EXPECT_TRUE(nlohmann::json::accept(to_json(event)));
  }
}

TEST(LockdownEventJson, InvalidUtf8InADetailStillGivesValidJson) {
  // The byte 0xFF cannot occur in UTF-8. Only the validity of the result is checked, not what
  // replaces the byte.
  auto text = to_json({"app-launched", std::nullopt, std::string("bad \xff name"), std::nullopt});
  EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST(LockdownEventSend, EmitGoesToMainAndBroadcastToAllPages) {
  fakes::FakeApp app;
  emit_lockdown_event(app, "navigation-blocked", "external link", std::nullopt);
  broadcast_lockdown_event(app, {"focus-returned", 1532, std::nullopt, std::nullopt});
  const auto& sent = app.fake_events().sent;
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].window_label, std::optional<std::string>("main"));
  EXPECT_EQ(sent[0].name, "lockdown://event");
  EXPECT_EQ(sent[0].payload, R"({"kind":"navigation-blocked","awayMs":null,"detail":"external link","count":null})");
  // No label means that the event is addressed to all pages, not to one window.
  EXPECT_EQ(sent[1].window_label, std::nullopt);
  EXPECT_EQ(sent[1].payload, R"({"kind":"focus-returned","awayMs":1532,"detail":null,"count":null})");
}

TEST(EventNames, FollowTheShellsRule) {
  EXPECT_TRUE(webview::is_valid_event_name(kLockdownEventName));
  EXPECT_TRUE(webview::is_valid_event_name("shell://deep-link"));
  // An empty name, a space, a dot, a trailing newline and a letter outside ASCII are each refused.
  for (const char* bad : {"", "a b", "a.b", "lockdown://event\n", "é"})
    EXPECT_FALSE(webview::is_valid_event_name(bad)) << bad;
}

}  // namespace
}  // namespace kestrova::lockdown
