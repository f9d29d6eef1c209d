/*
 * Reads the lockdown flag and the window's state into one status, and writes that status as JSON.
 */
#include "lockdown/lockdown_status.h"

namespace kestrova::lockdown {

nlohmann::ordered_json to_json(const LockdownStatus& status) {
  nlohmann::ordered_json out;
  out["active"] = status.active;
  out["fullscreen"] = status.fullscreen;
  out["focused"] = status.focused;
  return out;
}

LockdownStatus read_lockdown_status(webview::Window& window, const Lockdown& state) {
  LockdownStatus status;
  // Loaded once, so the full-screen answer below matches the reported flag even if lockdown ends
  // meanwhile.
  status.active = state.active.load();
  if (status.active) {
    status.fullscreen = true;
  } else {
    auto fullscreen = window.is_fullscreen();
    status.fullscreen = fullscreen.ok() && *fullscreen;
  }
  auto focused = window.is_focused();
  status.focused = focused.ok() && *focused;
  return status;
}

}  // namespace kestrova::lockdown
