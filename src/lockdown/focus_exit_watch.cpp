#include "lockdown/focus_exit_watch.h"

#include "lockdown/lockdown_event.h"

namespace kestrova::lockdown {

namespace {

using Clock = std::chrono::steady_clock;

LockdownEvent event_of(std::string kind, std::optional<std::uint64_t> away = std::nullopt) {
  return LockdownEvent{std::move(kind), away, std::nullopt, std::nullopt};
}

void record_focus_loss(Lockdown& state) {
  try {
    std::lock_guard lock(state.focus_lost_at_mutex);
    state.focus_lost_at = Clock::now();
  } catch (const std::system_error&) {
    // Not recorded: the return then reports no time away.
  }
}

std::optional<Clock::time_point> take_focus_loss(Lockdown& state) {
  try {
    std::lock_guard lock(state.focus_lost_at_mutex);
    auto lost = state.focus_lost_at;
    state.focus_lost_at.reset();
    return lost;
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

void on_focus_lost(webview::App& app, Lockdown& lockdown, webview::LockdownControls& controls) {
  record_focus_loss(lockdown);
  broadcast_lockdown_event(app, event_of("focus-lost"));
  Lockdown* state = &lockdown;
  webview::LockdownControls* window = &controls;
  try {
    // When the loop no longer runs the window stays where it is; the loss
    // has been reported either way.
    (void)app.main_thread().post_after(kRefocusDelay, [state, window] { refocus_if_still_away(*state, *window); });
  } catch (...) {
  }
}

// A return is reported only after a loss: a window that gains focus it was
// not known to have lost (entry gives it the focus) did not leave the test.
void on_focus_returned(webview::App& app, Lockdown& state) {
  const std::optional<Clock::time_point> lost = take_focus_loss(state);
  if (!lost) return;
  broadcast_lockdown_event(app, event_of("focus-returned", away_ms(*lost, Clock::now())));
}

}  // namespace

std::uint64_t away_ms(Clock::time_point lost, Clock::time_point now) {
  if (now <= lost) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - lost).count());
}

void on_window_event(webview::App& app, Lockdown& state, webview::LockdownControls& controls, WindowEvent& event) {
  if (!state.active.load()) return;
  switch (event.kind) {
    case WindowEvent::Kind::CloseRequested:
      event.close_prevented = true;
      broadcast_lockdown_event(app, event_of("exit-attempt"));
      break;
    case WindowEvent::Kind::FocusChanged:
      if (event.focused)
        on_focus_returned(app, state);
      else
        on_focus_lost(app, state, controls);
      break;
    case WindowEvent::Kind::Other: break;
  }
}

void on_run_event(webview::App& app, const Lockdown& state, RunEvent& event) {
  if (event.kind != RunEvent::Kind::ExitRequested) return;
  if (!state.active.load()) return;
  if (!event.restart) event.exit_prevented = true;
  emit_lockdown_event(app, "exit-attempt", std::nullopt, std::nullopt);
}

void refocus_if_still_away(Lockdown& state, webview::LockdownControls& controls) {
  if (!state.active.load()) return;
  auto focused = controls.is_focused();
  if (!focused.ok() || *focused) return;
  (void)controls.set_always_on_top(true);
  (void)controls.set_focus();
}

}  // namespace kestrova::lockdown
