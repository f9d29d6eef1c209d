#include "lockdown/lockdown_commands.h"

#include <gtest/gtest.h>

#include "fakes/fake_webview.h"

namespace kestrova::lockdown {
namespace {

struct StatusCase {
  bool active;
  Result<bool> fullscreen;
  Result<bool> focused;
  const char* json;
};

TEST(LockdownStatus, ReadsStateAndWindowFailedQueriesCountAsFalse) {
  const StatusCase cases[] = {
      {false, false, true, R"({"active":false,"fullscreen":false,"focused":true})"},
      {false, true, false, R"({"active":false,"fullscreen":true,"focused":false})"},
      {false, error("gone"), error("gone"), R"({"active":false,"fullscreen":false,"focused":false})"},
      {true, false, true, R"({"active":true,"fullscreen":true,"focused":true})"},
      {true, error("gone"), false, R"({"active":true,"fullscreen":true,"focused":false})"},
  };
  for (const auto& c : cases) {
    fakes::FakeWindow window;
    window.fullscreen = c.fullscreen;
    window.focused = c.focused;
    Lockdown state;
    state.active = c.active;
    EXPECT_EQ(to_json(read_lockdown_status(window, state)).dump(), c.json);
  }
}

}  // namespace
}  // namespace kestrova::lockdown
