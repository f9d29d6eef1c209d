/*
 * Sends command calls through CommandBridge as a page would and checks the answers that reach the
 * responder. The fixture builds the bridge on a fake application, a task pool and a quiet
 * platform; its call method sets the page, hands over the call and waits for the result. The tests
 * cover name matching, the order in which arguments and the calling page are checked, and answers
 * that come from pool threads. The last bridge test holds the pool busy to replace the page
 * between a call and its task. ResponderTest checks the settling rule by itself.
 */
#include "app/command_bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "app/shell_listener.h"
#include "fakes/fake_webview.h"
#include "fakes/lockdown_fakes.h"
#include "fakes/quiet_platform.h"

namespace kestrova::app {
namespace {

constexpr const char* kSitePage = "https://app.kestrova.com/tests/1";
constexpr const char* kOtherPage = "https://elsewhere.example/page";

// `call` returns nullopt both for a name that was not handled and for a timeout; the HANDLED
// output tells the two apart, and a timeout is also recorded as a failure.
class CommandBridgeTest : public testing::Test {
 protected:
  // Calls NAME with ARGS from a page showing PAGE and waits for the answer.
  std::optional<webview::CommandAnswer> call(const std::string& name, nlohmann::json args, const char* page,
                                             bool* handled = nullptr) {
    // The page is set first because the call below takes its URL from the view when it is built. A
    // null page makes that URL unreadable.
    app_.main_window().fake_view().show_page(page ? std::optional<std::string>(page) : std::nullopt);
    // Shared with the responder's callback, so an answer that arrives after the five-second wait
    // has ended still finds a live promise.
    auto promise = std::make_shared<std::promise<webview::CommandAnswer>>();
    auto answer = promise->get_future();
    webview::CommandCall c{
        name, std::move(args), app_.main_window().web_view(), app_.main_window().web_view().current_url(),
        webview::Responder([promise](webview::CommandAnswer a) { promise->set_value(std::move(a)); })};
    bool was_handled = bridge_.handle(c);
    if (handled) *handled = was_handled;
    if (!was_handled) {
      // A bridge that reports a name as not handled must not have answered it as well.
      EXPECT_FALSE(c.responder.settled());
      return std::nullopt;
    }
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << name << " never answered";
      return std::nullopt;
    }
    return answer.get();
  }

  // Declaration order matters: context_ is built from the members above it and bridge_ from
  // context_, and destruction runs the other way round. The two threads of tasks_ are the number
  // the page-replacement test below has to block.
  fakes::FakeApp app_;
  lockdown::Lockdown lockdown_;
  shell::DeepLinkState deep_links_;
  TaskPool tasks_{2};
  fakes::QuietMachine machine_;
  AppContext context_{app_, lockdown_, deep_links_, tasks_, machine_.platform};
  CommandBridge bridge_{context_};
};

// Names are compared without trimming or case folding, and the empty name matches nothing.
TEST_F(CommandBridgeTest, NamesMatchExactlyOrAreNotHandled) {
  for (const char* name : {"Lockdown_status", "lockdown_status ", " lockdown_status", "LOCKDOWN_STATUS", ""}) {
    // Starts as true so that the check fails if the bridge's result is never stored.
    bool handled = true;
    call(name, nlohmann::json::object(), kSitePage, &handled);
    EXPECT_FALSE(handled) << '"' << name << '"';
  }
}

TEST_F(CommandBridgeTest, LockdownStatusAnswersFromAnyPageWithoutACallerCheck) {
  fakes::FakeControls controls(app_.fake_main_thread());  // a window covering its screen
  app_.main_window().controls = &controls;
  // A failing focus query does not fail the command; the answer below reports "focused":false
  // instead.
  app_.main_window().focused = error("no focus query");
  // The cast gives all three elements the type const char*, which the braced list needs to be
  // deduced.
  for (const char* page : {kSitePage, kOtherPage, static_cast<const char*>(nullptr)}) {
    auto answer = call("lockdown_status", nlohmann::json::object(), page);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->json, R"({"active":false,"fullscreen":true,"focused":false})");
  }
}

struct RefusalCase {
  const char* command;
  const char* args;
  const char* page;  // nullptr: the URL cannot be read
  const char* expected_fragment;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test.
class CommandRefusals : public CommandBridgeTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(CommandRefusals, SettleWithTheRightError) {
  const auto& c = GetParam();
  auto answer = call(c.command, nlohmann::json::parse(c.args), c.page);
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  // An error travels as a JSON string, so it is decoded before its text is searched.
  auto text = nlohmann::json::parse(answer->json);
  ASSERT_TRUE(text.is_string()) << answer->json;
  EXPECT_NE(text.get<std::string>().find(c.expected_fragment), std::string::npos) << text;
}

// The case names end in their index because commands repeat: the first two are secure_set_0 and
// secure_set_1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRefusals,
    testing::Values(
        // Arguments are read before the caller-page check, even for a page
        // that may not use the command.
        RefusalCase{"secure_set", R"({"key":"k"})", kOtherPage, "`value` for command `secure_set`"},
        RefusalCase{"secure_set", R"({"key":"k","value":null})", kSitePage, "`value`"},
        RefusalCase{"close_apps", R"({"pids":[1]})", kOtherPage, "`force` for command `close_apps`"},
        RefusalCase{"close_apps", R"({"pids":[2147483648],"force":true})", kSitePage, "`pids`"},
        RefusalCase{"secure_sign", R"({"method":"GET","path":"/","ts":-1,"nonce":"n"})", kSitePage, "`ts`"},
        RefusalCase{"secure_sign", R"({"method":"GET","path":"/","ts":1.5,"nonce":"n"})", kSitePage, "`ts`"},
        // Valid arguments from a foreign page: the caller-page check refuses.
        RefusalCase{"close_apps", R"({"pids":[1],"force":false})", kOtherPage, "not allowed from this page"},
        RefusalCase{"lockdown_enter", "{}", kOtherPage, "not allowed from this page"},
        RefusalCase{"secure_sign", R"({"method":"GET","path":"/","ts":0,"nonce":"n"})", kOtherPage,
                    "not allowed from this page"},
        RefusalCase{"shell_start_url", "{}", kOtherPage, "not allowed from this page"},
        // The page URL cannot be read: the shell's own text.
        RefusalCase{"secure_get", R"({"key":"k"})", nullptr, "no page"},
        // Accepted by every check: the command itself answers.
        RefusalCase{"secure_sign", R"({"method":"GET","path":"/","ts":0,"nonce":"n"})", kSitePage, "invalid nonce"}),
    [](const auto& case_info) { return case_info.param.command + ("_" + std::to_string(case_info.index)); });

// All eight calls are made before the first answer is awaited, more than the pool's two threads
// can run at once. Only the arrival of each answer is checked, not its content.
TEST_F(CommandBridgeTest, AsynchronousCallsAllAnswer) {
  std::vector<std::future<webview::CommandAnswer>> answers;
  app_.main_window().fake_view().show_page(kSitePage);
  for (int i = 0; i < 8; ++i) {
    auto promise = std::make_shared<std::promise<webview::CommandAnswer>>();
    answers.push_back(promise->get_future());
    webview::CommandCall c{
        "running_apps", nlohmann::json::object(), app_.main_window().web_view(),
        app_.main_window().web_view().current_url(),
        webview::Responder([promise](webview::CommandAnswer a) { promise->set_value(std::move(a)); })};
    ASSERT_TRUE(bridge_.handle(c));
  }
  for (auto& a : answers) ASSERT_EQ(a.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The page asks for lockdown while the task queue is busy and leaves before
// the entry task starts: the new page must not be locked. The count of page
// loads is taken when the call arrives, not when its task runs.
TEST_F(CommandBridgeTest, LockdownAskedForByAPageReplacedBeforeItsTurnIsNotEntered) {
  app_.main_window().fake_view().show_page(kSitePage);
  // If an assertion ends the test before set_value, destroying this promise also makes the future
  // ready, so the blocked pool threads still finish.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) tasks_.submit([released] { released.wait(); });  // both threads busy

  auto promise = std::make_shared<std::promise<webview::CommandAnswer>>();
  auto answer = promise->get_future();
  webview::CommandCall c{"lockdown_enter", nlohmann::json::object(), app_.main_window().web_view(),
                         app_.main_window().web_view().current_url(),
                         webview::Responder([promise](webview::CommandAnswer a) { promise->set_value(std::move(a)); })};
  ASSERT_TRUE(bridge_.handle(c));
  // The load has to start after handle has accepted the call and before the pool is released;
  // otherwise the entry task would not meet a page change that happened while it was queued.
  on_page_load_started(app_.fake_main_thread(), lockdown_, deep_links_, app_.main_window());
  release.set_value();

  ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The call itself succeeds and reports an inactive lockdown. A generation still at 0 shows that
  // lockdown was not entered and then left, since that would have raised the count.
  const auto settled = answer.get();
  ASSERT_TRUE(settled.ok) << settled.json;
  EXPECT_EQ(nlohmann::json::parse(settled.json)["active"], false);
  EXPECT_FALSE(lockdown_.active.load());
  EXPECT_EQ(lockdown_.generation.load(), 0u);
  EXPECT_EQ(app_.main_window().is_fullscreen().value(), false);
}

// Each inner scope ends a responder's life, so settling by the destructor is tested along with the
// explicit calls.
TEST(ResponderTest, SettlesExactlyOnceAndNeverLeavesACallOpen) {
  std::vector<webview::CommandAnswer> seen;
  {
    webview::Responder r([&](webview::CommandAnswer a) { seen.push_back(std::move(a)); });
    r.resolve(nlohmann::ordered_json{{"b", 1}, {"a", "\x01"}});
    // The responder has already settled, so this second answer is dropped.
    r.reject("late");
  }
  {
    webview::Responder dropped([&](webview::CommandAnswer a) { seen.push_back(std::move(a)); });
    // Only the new owner may settle, with an error when it is destroyed unanswered. If the
    // moved-from responder also did so, `seen` would hold three answers instead of two.
    webview::Responder moved(std::move(dropped));
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].ok);
  EXPECT_EQ(seen[0].json, R"({"b":1,"a":"\u0001"})");
  EXPECT_FALSE(seen[1].ok);
  EXPECT_TRUE(nlohmann::json::parse(seen[1].json).is_string());
}

}  // namespace
}  // namespace kestrova::app
