#pragma once
// The answer of the three lockdown commands: whether lockdown is in force and
// what the window reports about full screen and focus.

#include <nlohmann/json.hpp>

#include "lockdown/lockdown_state.h"
#include "ports/webview/window.h"

namespace kestrova::lockdown {

struct LockdownStatus {
  bool active = false;
  bool fullscreen = false;
  bool focused = false;
};

// {"active":…,"fullscreen":…,"focused":…}, keys in that order.
nlohmann::ordered_json to_json(const LockdownStatus& status);

// `fullscreen` is true while active, else the window's own answer; a failed
// window query counts as false. Takes no lock.
LockdownStatus read_lockdown_status(webview::Window& window, const Lockdown& state);

}  // namespace kestrova::lockdown
