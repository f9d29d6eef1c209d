#pragma once
// The environment watch: while a lockdown lasts, a thread of its own looks at
// the machine every two seconds, reports a gap in its own passes once it has
// ended, screen-sharing and virtual-camera programs, owners of the bus names
// the desktop's screenshot services trust, applications started during the
// test (a process leaving its application's unit counts as one) and windows
// laid over the main window (and closes them), the test window made
// translucent, hidden or not full screen by the compositor (and asks it to
// undo that), sharing software of other accounts (reported only: not the
// user's to close), a virtual machine once, changes in the number of
// displays and in the running remote-access tools. It ends at its first pass
// after lockdown is left or entered anew.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "desktop/screen_casts.h"
#include "desktop/snapshot.h"
#include "lockdown/lockdown_event.h"
#include "lockdown/lockdown_state.h"
#include "ports/platform.h"
#include "ports/webview/app.h"
#include "running_apps/running_apps.h"

namespace kestrova::watch {

inline constexpr std::chrono::milliseconds WATCH_INTERVAL{2000};
inline constexpr uint32_t REMOTE_ACCESS_EVERY = 5;
// Passes further apart than this mean the watch itself was held up (its
// process stopped or starved, the machine frozen): nothing was looked at in
// between. Three periods, so a pass slowed by a busy machine is not one.
inline constexpr std::chrono::milliseconds WATCH_GAP = 3 * WATCH_INTERVAL;

using WatchEventSender = std::function<void(lockdown::LockdownEvent event)>;

// Everything the watch reaches: the platform it looks at and closes on, and
// how it talks to the application. The platform's objects must outlive the
// watch thread and the closing threads it starts: the composition root keeps
// them for the whole process.
struct WatchContext {
  const lockdown::Lockdown& lockdown;
  ports::Platform platform;
  WatchEventSender emit;                                         // "lockdown://event" to the main window
  std::function<void(int32_t pid)> close_app;                    // empty: close_app_in_background
  std::function<void()> raise_main_window;                       // always on top, then focus
  std::function<void(std::chrono::milliseconds)> sleep;          // empty: std::this_thread::sleep_for
  std::function<std::chrono::steady_clock::time_point()> clock;  // empty: std::chrono::steady_clock::now
  // Asks, without waiting, for a look at whether the main window still
  // covers the screen (ScreenCoverWatch); empty: no such look.
  std::function<void()> look_at_screen_cover = {};
};

// Sends through emit_lockdown_event to the window `main` of APP.
WatchEventSender lockdown_event_sender(webview::App& app);

// One watch, driven pass by pass (tests drive it synchronously).
class EnvironmentWatch {
 public:
  EnvironmentWatch(WatchContext context, uint64_t generation);

  // Reports a virtual machine; once, before the first pass.
  void start();
  // One pass. False, with nothing done, once lockdown has been left or
  // entered anew: the watch is over.
  bool run_pass();

  uint32_t tick() const { return tick_; }

 private:
  bool still_current() const;
  void emit(std::string kind, std::optional<std::string> detail, std::optional<uint32_t> count = std::nullopt);
  void check_own_pace();
  // Whether a reported process is closed: another account's is not the
  // user's to close.
  enum class Closing { Close, Leave };
  // Reports PID once (by pid and start time) and closes it unless asked not to.
  bool report(int32_t pid, std::string kind, std::string detail, Closing closing = Closing::Close);
  void check_catalogue_processes(const desktop::Snapshot& snapshot);
  void report_other_account(const desktop::Snapshot& snapshot, int32_t pid, uint32_t uid, std::string_view kind,
                            std::string_view name);
  void check_screen_captures(const desktop::Snapshot& snapshot);
  void check_screenshot_services(const desktop::Snapshot& snapshot);
  void check_compositor_window(const desktop::Snapshot& snapshot);
  void check_launched_apps(const std::vector<running_apps::RunningApp>& apps);
  void check_unit_leavers(const desktop::Snapshot& snapshot);
  void check_overlays(const desktop::Snapshot& snapshot, const std::vector<running_apps::RunningApp>& apps);
  void check_displays();
  void check_remote_access(const desktop::Snapshot& snapshot);

  WatchContext context_;
  uint64_t generation_;
  // Read anew at the start of each pass, its storage kept from one to the next.
  std::optional<desktop::Snapshot> snapshot_;
  // Reported processes by pid and start time: a pid the system hands to a
  // new process (after the old one has ended) is a new process, and a program
  // started again under a reused pid is reported again.
  std::set<std::pair<int32_t, uint64_t>> reported_;
  // The application unit each of the user's processes was last seen in, by
  // pid; only processes that still run are kept.
  struct UnitStay {
    uint64_t start_time = 0;
    std::string unit_path;
    std::string unit_name;
  };
  std::unordered_map<int32_t, UnitStay> unit_stays_;
  desktop::CaptureTracker captures_;
  // What was last reported wrong with the test window as the compositor
  // holds it; nothing while all is well.
  std::optional<std::string> compositor_window_fault_;
  uint32_t previous_display_count_ = 1;
  std::vector<std::string> previous_remote_access_;
  // Since when the display has not answered the overlay check (from the
  // start of the first look it did not answer), and whether that was told.
  std::optional<std::chrono::steady_clock::time_point> display_silent_since_;
  bool display_silence_reported_ = false;
  // When the last pass began, on the watch's monotonic clock.
  std::optional<std::chrono::steady_clock::time_point> last_pass_start_;
  uint32_t tick_ = 0;
};

// Wakes every watch for a pass now, rather than at the end of its interval:
// called when the desktop reports a change that may not wait (a screen
// capture has started). Passes stay at least WATCH_SOONEST apart. Any thread.
inline constexpr std::chrono::milliseconds WATCH_SOONEST{200};
void wake_watches();

// start(), then passes WATCH_INTERVAL apart (sooner when woken) until the
// watch is over.
void run_environment_watch(WatchContext context, uint64_t generation);

// run_environment_watch on a new detached thread. False when no thread could
// be started (lockdown goes on without a watch).
bool start_environment_watch(WatchContext context, uint64_t generation);

// Where lockdown entry starts the watch of the lockdown it has just entered:
// start_environment_watch with events sent to the main window of APP, which
// an overlay brings back above it, focused, and which is kept covering the
// screen (ScreenCoverWatch). The watch ends once lockdown is
// left or a newer lockdown has begun. False when no thread could be started.
bool start_main_window_watch(webview::App& app, const lockdown::Lockdown& lockdown, const ports::Platform& platform,
                             uint64_t generation);

}  // namespace kestrova::watch
