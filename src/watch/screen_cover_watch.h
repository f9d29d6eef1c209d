#pragma once
// The watch's look at the screen: during a test the main window must keep
// covering the monitor it is on. Whatever moved or shrank it (a window
// manager dropping full screen, another client configuring our window where
// no window manager runs, a monitor change) is reported once as
// "overlay-window" with kNotCoveringDetail, and the window is put back over
// the screen and on top; once it covers the screen again, a new loss is
// reported again.
//
// The look runs on the main thread, where the window lives, and the watch
// thread never waits for it: a display held by another client (a server
// grab) stalls the main thread, and the watch's other checks must go on.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "lockdown/lockdown_state.h"
#include "ports/webview/lockdown_controls.h"
#include "ports/webview/main_thread.h"
#include "watch/environment_watch.h"

namespace kestrova::watch {

inline constexpr std::string_view kNotCoveringDetail = "test window not covering the screen";

class ScreenCoverWatch : public std::enable_shared_from_this<ScreenCoverWatch> {
 public:
  // CONTROLS are the main window's; they and LOCKDOWN live for the process.
  ScreenCoverWatch(const lockdown::Lockdown& lockdown, std::uint64_t generation, webview::MainThread& main_thread,
                   webview::LockdownControls& controls, WatchEventSender emit);

  // Any thread: queues one look on the main thread, unless one is still
  // waiting there.
  void look_soon();
  // Main thread: the look itself.
  void look();

 private:
  bool still_current() const;

  const lockdown::Lockdown& lockdown_;
  std::uint64_t generation_;
  webview::MainThread& main_thread_;
  webview::LockdownControls& controls_;
  WatchEventSender emit_;
  std::atomic<bool> queued_{false};
  bool reported_ = false;  // main thread only
};

}  // namespace kestrova::watch
