#pragma once
// Keeps the test taker in the test window: during lockdown, close and quit
// requests are refused and reported, focus loss is timed and reported, and a
// window left without focus is brought back shortly after. Outside lockdown
// the handlers do nothing and the web view's own behaviour applies.

#include <chrono>
#include <cstdint>
#include <optional>

#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "ports/webview/lockdown_controls.h"
#include "ports/webview/window_events.h"

namespace kestrova::lockdown {

inline constexpr std::chrono::milliseconds kRefocusDelay{300};

using webview::RunEvent;
using webview::WindowEvent;

// Whole milliseconds from LOST to NOW, truncated; zero when the clock shows
// no progress.
std::uint64_t away_ms(std::chrono::steady_clock::time_point lost, std::chrono::steady_clock::time_point now);

// The window-event listener; on the main thread. CONTROLS belongs to the
// window and lives for the process: after a focus loss the refocus uses it
// kRefocusDelay later, from a main-loop timeout.
void on_window_event(webview::App& app, Lockdown& state, webview::LockdownControls& controls, WindowEvent& event);

// The run-event callback; on the main thread.
void on_run_event(webview::App& app, const Lockdown& state, RunEvent& event);

// The refocus after a focus loss: unless lockdown has ended or the window
// has focus again, keep it above and give it focus.
void refocus_if_still_away(Lockdown& state, webview::LockdownControls& controls);

}  // namespace kestrova::lockdown
