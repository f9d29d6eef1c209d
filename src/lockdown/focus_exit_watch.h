#pragma once
// Keeps the test taker in the test window: during lockdown, close and quit
// requests are refused and reported, focus loss is timed and reported, and a
// window left without focus is brought back shortly after. Outside lockdown
// the handlers do nothing and the shell's own behaviour applies.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "ports/webview/lockdown_controls.h"
#include "ports/webview/window_events.h"

namespace kestrova::lockdown {

inline constexpr std::chrono::milliseconds kRefocusDelay{300};

using webview::RunEvent;
using webview::WindowEvent;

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
void on_window_event(webview::App& app, Lockdown& state, webview::LockdownControls& controls, WindowEvent& event,
                     const FocusWatchOptions& options = {});

// The run-event callback; on the main thread.
void on_run_event(webview::App& app, const Lockdown& state, RunEvent& event);

// What the refocus thread does after its delay: unless lockdown has ended or
// the window has focus again, keep it above and give it focus.
void refocus_if_still_away(Lockdown& state, webview::LockdownControls& controls);

}  // namespace kestrova::lockdown
