#pragma once
// Keeps the test taker in the test window: during lockdown, close and quit
// requests are refused and reported, focus loss is timed and reported, and a
// window left without focus is brought back shortly after. Outside lockdown
// the handlers do nothing and the shell's own behaviour applies.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "lib/app_context.h"
#include "platform/webview/lockdown_controls.h"

namespace kestrova::lockdown {

inline constexpr std::chrono::milliseconds kRefocusDelay{300};

// A window event as the shell reports it. For a close request the listener
// sets close_prevented when the window must stay open.
struct WindowEvent {
  enum class Kind { CloseRequested, FocusChanged, Other };
  Kind kind = Kind::Other;
  bool focused = false;  // FocusChanged: true when the window gained focus
  bool close_prevented = false;
};

// An event of the application's event loop. For an exit request the callback
// sets exit_prevented when the application must keep running; a restart is
// never prevented.
struct RunEvent {
  enum class Kind { ExitRequested, Other };
  Kind kind = Kind::Other;
  bool restart = false;
  bool exit_prevented = false;
};

// Starts JOB on a thread of its own that nobody waits for.
using ThreadStarter = std::function<void(std::function<void()> job)>;
void start_detached(std::function<void()> job);

struct FocusWatchOptions {
  std::chrono::milliseconds refocus_delay = kRefocusDelay;
  ThreadStarter start_thread = start_detached;
};

// Whole milliseconds from LOST to NOW, truncated; zero when the clock shows
// no progress.
std::uint64_t away_ms(std::chrono::steady_clock::time_point lost, std::chrono::steady_clock::time_point now);

// The window-event listener; on the main thread. CONTROLS belongs to the
// window and lives for the process (the refocus thread keeps using it).
void on_window_event(AppContext& app, webview::LockdownControls& controls, WindowEvent& event,
                     const FocusWatchOptions& options = {});

// The run-event callback; on the main thread.
void on_run_event(AppContext& app, RunEvent& event);

// What the refocus thread does after its delay: unless lockdown has ended or
// the window has focus again, keep it above and give it focus.
void refocus_if_still_away(Lockdown& state, webview::LockdownControls& controls);

}  // namespace kestrova::lockdown
