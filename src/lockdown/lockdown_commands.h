#pragma once
// Entering and leaving lockdown, and the status all three lockdown commands
// answer. The two page commands that change it run as tasks off the
// main thread, after the command table has checked the calling page; the
// leave routine is also called on the main thread when a page starts loading
// during lockdown. Window operations go through the web view, which carries them
// out on the main thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/lockdown_controls.h"
#include "ports/webview/main_thread.h"
#include "ports/webview/window.h"

namespace kestrova::lockdown {

// The answer of the three lockdown commands: whether lockdown is in force,
// whether the window covers its screen and is on top (read from the display
// server, in a test or out of one) and whether it has the focus.
struct LockdownStatus {
  bool active = false;
  bool fullscreen = false;
  bool focused = false;
};

// {"active":…,"fullscreen":…,"focused":…}, keys in that order.
nlohmann::ordered_json to_json(const LockdownStatus& status);

// `fullscreen` from the window's placement on the screen (judge_screen_cover);
// a failed query counts as false. Takes no lock.
LockdownStatus read_lockdown_status(webview::Window& window, const Lockdown& state);

void sleep_for(std::chrono::milliseconds duration);

inline constexpr std::string_view kAppsRunningPrefix = "apps-running: ";

// How long entry waits for the window to leave the desktop's full-screen mode:
// up to kFullscreenPolls checks kFullscreenPollInterval apart, then
// kFullscreenSettle more for the window to finish its transition.
inline constexpr int kFullscreenPolls = 30;
inline constexpr std::chrono::milliseconds kFullscreenPollInterval{100};
inline constexpr std::chrono::milliseconds kFullscreenSettle{300};

// How long entry waits for the window to have the keyboard focus it asked
// for: up to kFocusPolls checks kFocusPollInterval apart. Focus comes when
// the window system gives it (on Wayland the compositor decides when).
inline constexpr int kFocusPolls = 30;
inline constexpr std::chrono::milliseconds kFocusPollInterval{100};

// What entry and leave use besides the state. CONTROLS belongs to the window
// and lives for the process: work queued on the main thread keeps a reference
// to it.
struct LockdownServices {
  webview::MainThread& main_thread;
  webview::LockdownControls& controls;
  // The names of the user's running applications, in the list's order. It
  // blocks (entry runs off the main thread); it may throw.
  std::function<std::vector<std::string>()> running_app_names;
  // Starts the environment watch of the lockdown with the given generation.
  std::function<void(std::uint64_t)> start_watch;
  // Blocks the calling thread; tests replace it to skip the waits.
  std::function<void(std::chrono::milliseconds)> sleep = sleep_for;
  // Whether the desktop the checks read is the session's own (on Wayland,
  // the X display is the compositor's); its error refuses entry as it is.
  // Unset: nothing to check.
  std::function<Status()> check_session = {};
  // Why the window's display cannot hold a test (it is shown inside another
  // display), as the refusal's text; nothing when it can. Empty: it can.
  std::function<std::optional<std::string>()> display_refusal = {};
};

// "apps-running: " and the names joined with ", ".
std::string apps_running_error(const std::vector<std::string>& names);

// The menu in force during lockdown: an empty product-name submenu and Edit.
std::vector<webview::Submenu> lockdown_menu();

// The body of lockdown_enter, once the calling page has been checked. Entry
// is refused (kScreenNotCoveredPrefix, the window settings put back) when the
// window does not cover its output within the full-screen wait. A page
// load that starts before entry is done ends the lockdown (see page_loads).
// PAGE_LOADS_AT_CALL: the page-load count when the page's call arrived (read
// on the main thread); when it is no longer the count, the page that asked
// has been replaced and nothing is entered. Without it, the count when entry
// starts.
Result<LockdownStatus> lockdown_enter(Lockdown& state, webview::Window& window, const LockdownServices& services,
                                      std::optional<std::uint64_t> page_loads_at_call = std::nullopt);

// The body of lockdown_exit, once the calling page has been checked. Answers
// once the window has left full screen (waiting as long as entry would).
Result<LockdownStatus> lockdown_exit(Lockdown& state, webview::Window& window, const LockdownServices& services);

// Ends lockdown if it is active: the desktop hold, menu and clipboard are
// reset, then the window settings, stopping at the first that fails. Nothing
// at all is done when lockdown was not active.
Status leave_lockdown(Lockdown& state, webview::MainThread& main_thread, webview::LockdownControls& controls);

// The leave of the page-load handler, on the main thread: lockdown ends at
// once, and the window is put back by work queued behind what is already
// queued there, an entry's window settings among them, which would otherwise
// land after it.
void leave_lockdown_after_queued_work(Lockdown& state, webview::MainThread& main_thread,
                                      webview::LockdownControls& controls);

}  // namespace kestrova::lockdown
