/*
 * Checks, when asked, that the window still covers its output, and asks the controls to restore it
 * if not. look_soon only posts to the main thread; look judges there, and does nothing once the
 * lockdown is inactive or has another generation.
 */
#include "watch/screen_cover_watch.h"

#include "lockdown/screen_cover.h"

namespace kestrova::watch {

ScreenCoverWatch::ScreenCoverWatch(const lockdown::Lockdown& lockdown, std::uint64_t generation,
                                   webview::MainThread& main_thread, webview::LockdownControls& controls,
                                   WatchEventSender emit)
    : lockdown_(lockdown),
      generation_(generation),
      main_thread_(main_thread),
      controls_(controls),
      emit_(std::move(emit)) {}

bool ScreenCoverWatch::still_current() const {
  return lockdown_.active.load() && lockdown_.generation.load() == generation_;
}

void ScreenCoverWatch::look_soon() {
  if (queued_.exchange(true)) return;
  std::weak_ptr<ScreenCoverWatch> self = weak_from_this();
  const bool posted = main_thread_.post([self] {
    if (auto watch = self.lock()) {
      // Cleared before the look, so a request arriving while it runs queues another one.
      watch->queued_.store(false);
      watch->look();
    }
  });
  // Without this, one refused post would block every later look.
  if (!posted) queued_.store(false);
}

void ScreenCoverWatch::look() {
  if (!still_current()) return;
  Result<webview::WindowPlacement> placement = controls_.window_placement();
  // Not known this time (the window is being set up, the display did not
  // answer): the next look tells.
  if (!placement.ok()) return;
  if (lockdown::judge_screen_cover(*placement).covers_output) {
    reported_ = false;
    return;
  }
  // Only the event is limited to once per loss; the restoring below runs on every failed look.
  if (!reported_ && emit_) {
    reported_ = true;
    emit_(lockdown::LockdownEvent{"overlay-window", std::nullopt, std::string(kNotCoveringDetail), std::nullopt});
  }
  (void)controls_.cover_screen(true);
  (void)controls_.set_always_on_top(true);
  (void)controls_.set_focus();
}

}  // namespace kestrova::watch
