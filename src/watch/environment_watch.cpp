#include "watch/environment_watch.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/text.h"
#include "catalogue/catalogue.h"
#include "config/app_config.h"
#include "environment/compositor_code.h"
#include "environment/detections.h"
#include "lockdown/lockdown_event.h"
#include "running_apps/app_closing.h"
#include "running_apps/app_units.h"
#include "running_apps/client_apps.h"
#include "running_apps/running_apps.h"
#include "running_apps/screenshot_services.h"
#include "watch/screen_cover_watch.h"
#include "watch/watch_overlay.h"

namespace kestrova::watch {
namespace {

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

// The watches' alarm clock: wake_watches() ends every watch's wait.
struct Wakeup {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t calls = 0;
};

Wakeup& wakeup() {
  static Wakeup instance;
  return instance;
}

// Waits INTERVAL, or less once woken (but at least WATCH_SOONEST).
void wait_for_next_pass(std::chrono::milliseconds interval) {
  Wakeup& w = wakeup();
  std::unique_lock lock(w.mutex);
  const uint64_t seen = w.calls;
  const auto start = std::chrono::steady_clock::now();
  if (w.changed.wait_for(lock, interval, [&] { return w.calls != seen; })) {
    lock.unlock();
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited < WATCH_SOONEST) std::this_thread::sleep_for(WATCH_SOONEST - waited);
  }
}

std::string_view event_kind(catalogue::AppCategory category) {
  return category == catalogue::AppCategory::VirtualCamera ? "virtual-camera" : "screen-share-app";
}

}  // namespace

WatchEventSender lockdown_event_sender(webview::App& app) {
  return [&app](lockdown::LockdownEvent event) { lockdown::emit_lockdown_event(app, event); };
}

EnvironmentWatch::EnvironmentWatch(WatchContext context, uint64_t generation)
    : context_(std::move(context)), generation_(generation) {
  if (!context_.emit) context_.emit = [](lockdown::LockdownEvent) {};
  if (!context_.clock) context_.clock = [] { return std::chrono::steady_clock::now(); };
}

void EnvironmentWatch::start() {
  if (std::optional<std::string> machine = environment::detect_virtual_machine(context_.platform.system_facts)) {
    emit("virtual-machine", std::move(*machine), std::nullopt);
  }
}

void EnvironmentWatch::emit(std::string kind, std::optional<std::string> detail, std::optional<uint32_t> count) {
  context_.emit(lockdown::LockdownEvent{std::move(kind), std::nullopt, std::move(detail), count});
}

bool EnvironmentWatch::still_current() const {
  return context_.lockdown.active.load() && context_.lockdown.generation.load() == generation_;
}

bool EnvironmentWatch::report(int32_t pid, std::string kind, std::string detail, Closing closing) {
  // A pass takes a while; once the test has ended, nothing more is reported
  // or closed, even by the pass under way.
  if (!still_current()) return false;
  // A process whose start time cannot be read has just ended (or cannot be
  // told at all): it is keyed by its pid alone, under start time 0.
  uint64_t start_time = 0;
  if (snapshot_) {
    if (const std::optional<ports::ProcessStat> stat = snapshot_->stat(pid)) start_time = stat->start_time;
  }
  if (!reported_.emplace(pid, start_time).second) return false;
  emit(std::move(kind), std::move(detail), std::nullopt);
  if (closing == Closing::Close && still_current()) {
    if (context_.close_app) {
      context_.close_app(pid);
    } else if (snapshot_) {
      // Judged on this pass's snapshot; the closing thread takes its own.
      running_apps::close_app_in_background(context_.platform, *snapshot_, pid);
    }
  }
  return true;
}

bool EnvironmentWatch::run_pass() {
  if (!still_current()) return false;

  check_own_pace();
  // One snapshot of the desktop serves every check of this pass, and the
  // judgement of what may be closed; a closing thread takes its own.
  if (snapshot_) {
    snapshot_->refresh();
  } else {
    snapshot_.emplace(context_.platform);
  }
  const desktop::Snapshot& snapshot = *snapshot_;
  check_catalogue_processes(snapshot);
  check_screen_captures(snapshot);
  check_screenshot_services(snapshot);
  const std::vector<running_apps::RunningApp> apps = running_apps::list_running_apps(snapshot);
  check_launched_apps(apps);
  check_unit_leavers(snapshot);
  check_overlays(snapshot, apps);
  if (context_.look_at_screen_cover) context_.look_at_screen_cover();
  check_compositor_window(snapshot);
  check_displays();
  if (tick_ % REMOTE_ACCESS_EVERY == 0) check_remote_access(snapshot);
  ++tick_;
  return true;
}

void EnvironmentWatch::check_own_pace() {
  // The watch runs in the application's process: whatever stops that process
  // (a SIGSTOP, a debugger, a starved machine) stops the watch with it, and
  // the page's own timers, in another process, go on as if nothing happened.
  // The monotonic clock keeps counting meanwhile, so the first pass after
  // such a gap tells the site how long the machine went unwatched.
  const std::chrono::steady_clock::time_point now = context_.clock();
  if (last_pass_start_ && now - *last_pass_start_ > WATCH_GAP) {
    const auto unwatched = std::chrono::duration_cast<std::chrono::milliseconds>(now - *last_pass_start_);
    context_.emit(
        lockdown::LockdownEvent{"watch-gap", static_cast<uint64_t>(unwatched.count()), std::nullopt, std::nullopt});
  }
  last_pass_start_ = now;
}

void EnvironmentWatch::check_catalogue_processes(const desktop::Snapshot& snapshot) {
  // Classified first: the owner is then asked only of the few processes the
  // catalogue knows, not of every process.
  const int32_t own = snapshot.own_pid();
  for (const desktop::ProcessEntry& entry : desktop::list_processes(snapshot)) {
    const std::optional<catalogue::CatalogueMatch> match = catalogue::classify_app(entry.name);
    if (!match || entry.pid == own) continue;
    const std::optional<uint32_t> uid = snapshot.owner(entry.pid);
    if (!uid) continue;
    if (running_apps::is_protected_process(snapshot, entry.pid)) continue;
    if (*uid == snapshot.own_uid()) {
      report(entry.pid, std::string(event_kind(match->category)), std::string(match->display_name));
    } else {
      report_other_account(snapshot, entry.pid, *uid, event_kind(match->category), match->display_name);
    }
  }
}

void EnvironmentWatch::report_other_account(const desktop::Snapshot& snapshot, int32_t pid, uint32_t uid,
                                            std::string_view kind, std::string_view name) {
  // Software of another account (a recorder run by root, a sharing daemon
  // under a service account) may be watching this screen all the same; it is
  // reported, once, with the account, but the user may not close it.
  report(pid, std::string(kind), std::string(name) + " (account " + snapshot.account_name(uid) + ")", Closing::Leave);
}

void EnvironmentWatch::check_screen_captures(const desktop::Snapshot& snapshot) {
  ports::ScreenCaptures* media = context_.platform.screen_captures;
  if (media == nullptr) return;
  const std::vector<desktop::ScreenCapture> started = captures_.started(desktop::screen_captures(snapshot));
  if (started.empty()) return;
  const desktop::CastOwners owners = desktop::cast_owners(snapshot);
  bool remote_access = false;
  for (const desktop::ScreenCapture& capture : started) {
    if (!still_current()) return;
    const desktop::CaptureJudgement judged = desktop::judge_capture(capture, owners);
    if (judged.by == desktop::Capturer::RemoteDesktop) {
      remote_access = true;  // reported as remote access, as the tools are
      continue;
    }
    const int32_t pid = capture.capturer_pid.value_or(0);
    std::string name = pid > 0 ? text::to_valid_utf8(snapshot.name(pid).value_or("")) : std::string();
    if (name.empty()) name = "unknown program";
    // The frames stop at once; an ordinary program is then closed like any
    // application, the desktop's own parts and protected programs are not.
    (void)media->remove_link(capture.link);
    const bool closable = judged.by == desktop::Capturer::Program && pid != snapshot.own_pid() &&
                          desktop::is_same_user(snapshot, pid) && !running_apps::is_protected_process(snapshot, pid);
    if (closable) {
      report(pid, "screen-share-app", name);
    } else {
      emit("screen-share-app", name, std::nullopt);
    }
  }
  if (remote_access) check_remote_access(snapshot);
}

void EnvironmentWatch::check_screenshot_services(const desktop::Snapshot& snapshot) {
  // Reading the screen needs no window and no cast here: the shell takes the
  // screenshot for the name's owner. Reported as the sharing software it is,
  // and ended (which frees the name).
  for (const running_apps::ScreenshotServiceOwner& owner : running_apps::screenshot_service_owners(snapshot)) {
    report(owner.pid, "screen-share-app", owner.name + " (" + owner.bus_name + ")");
  }
}

void EnvironmentWatch::check_compositor_window(const desktop::Snapshot& snapshot) {
  // The compositor's own view of the test window: what the user's settings
  // for the compositor did to it no other client would show.
  const ports::CompositorWindow* port = context_.platform.compositor_window;
  if (port == nullptr) return;
  const std::optional<ports::CompositorWindowState>& state = snapshot.compositor_window();
  const std::optional<int32_t> compositor = snapshot.compositor_pid();
  if (!state || !compositor) return;  // not known this pass
  std::optional<std::string> fault = environment::compositor_window_fault(*state);
  if (!fault) {
    compositor_window_fault_.reset();
    // An opacity the compositor does not tell is set anew at every pass: a
    // rule or binding of the user's that made the window translucent lasts
    // one pass at most.
    if (!state->opacity) (void)port->make_opaque(*compositor, snapshot.own_pid());
    return;
  }
  if (fault != compositor_window_fault_ && still_current()) emit("overlay-window", *fault, std::nullopt);
  compositor_window_fault_ = std::move(fault);
  (void)port->restore_window(*compositor, snapshot.own_pid());
}

void EnvironmentWatch::check_launched_apps(const std::vector<running_apps::RunningApp>& apps) {
  for (const running_apps::RunningApp& app : apps) report(app.pid, "app-launched", app.name);
}

void EnvironmentWatch::check_unit_leavers(const desktop::Snapshot& snapshot) {
  // The desktop runs each application in a unit of its own, and the listing
  // finds it there. A process of the user's may move itself out (into a group
  // of no application, this application's own unit or another application's
  // unit) and so out of the application's entry: once it was seen in an
  // application unit, leaving it counts as starting anew, whether or not it
  // is listed where it went.
  if (!snapshot.has_units()) return;
  std::unordered_map<int32_t, UnitStay> now;
  for (running_apps::UnitMember& member : running_apps::application_unit_members(snapshot)) {
    if (!desktop::is_same_user(snapshot, member.pid)) continue;
    const std::optional<ports::ProcessStat> stat = snapshot.stat(member.pid);
    if (!stat) continue;
    now.emplace(member.pid, UnitStay{stat->start_time, std::move(member.unit.path), std::move(member.unit.name)});
  }
  for (auto& [pid, before] : unit_stays_) {
    auto found = now.find(pid);
    if (found != now.end()) {
      // Another process under a reused pid, or the same one still at home.
      if (found->second.start_time != before.start_time || found->second.unit_path == before.unit_path) continue;
    } else {
      const std::optional<ports::ProcessStat> stat = snapshot.stat(pid);
      if (!stat || stat->start_time != before.start_time) continue;  // ended
      if (!desktop::is_same_user(snapshot, pid)) continue;
      // Its group could not be read this time: nothing is known to have
      // changed, so it is looked at again next pass.
      if (!snapshot.cgroup_of(pid)) {
        now.emplace(pid, std::move(before));
        continue;
      }
      const std::optional<running_apps::CgroupUnit> unit = running_apps::application_unit_of(snapshot, pid);
      if (unit && unit->path == before.unit_path) {
        now.emplace(pid, std::move(before));
        continue;
      }
    }
    if (pid == snapshot.own_pid() || running_apps::is_protected_process(snapshot, pid)) continue;
    std::string name =
        running_apps::application_unit_display_name(snapshot, before.unit_name).value_or(before.unit_name);
    report(pid, "app-launched", text::to_valid_utf8(name));
  }
  unit_stays_ = std::move(now);
}

void EnvironmentWatch::check_overlays(const desktop::Snapshot& snapshot,
                                      const std::vector<running_apps::RunningApp>& apps) {
  if (context_.platform.windows == nullptr) return;
  const OwnerLookup owner_of = [&](int32_t pid) {
    WindowOwner owner;
    owner.name = text::to_valid_utf8(snapshot.name(pid).value_or(""));
    for (const running_apps::RunningApp& app : apps) {
      if (app.pid == pid) owner.name = app.name;
    }
    owner.desktop = running_apps::is_desktop_client(snapshot, pid);
    owner.assistive = snapshot.assistive_tool(pid);
    return owner;
  };
  const std::chrono::steady_clock::time_point started = context_.clock();
  const OverlayScan scan = collect_overlay_candidates(*context_.platform.windows, snapshot.own_pid(), owner_of);
  // Any program can make the display stop answering everyone else (a server
  // grab), and whatever it draws meanwhile is not seen. A look waits a short
  // while only, so the other checks keep their pace; a display silent for
  // longer than a pass is told once, and again after it has answered since.
  if (scan.outcome == ports::WindowScan::NoAnswer) {
    if (!display_silent_since_) display_silent_since_ = started;
    const bool long_silent = context_.clock() - *display_silent_since_ > WATCH_INTERVAL;
    if (long_silent && !display_silence_reported_ && still_current()) {
      display_silence_reported_ = true;
      emit("overlay-window", "display not answering", std::nullopt);
    }
  } else {
    display_silent_since_.reset();
    display_silence_reported_ = false;
  }
  // An assistive tool's window the test window hides goes above it (an
  // on-screen keyboard is no use behind the test), and stays there.
  if (scan.main_window != 0 && still_current()) {
    for (const uint64_t window : scan.assistive_behind)
      (void)context_.platform.windows->keep_above(window, scan.main_window);
  }
  bool raise = false;
  for (const OverlayCandidate& candidate : scan.candidates) {
    if (candidate.assistive) {
      report(candidate.pid, "assistive-overlay", candidate.name, Closing::Leave);
      continue;
    }
    report(candidate.pid, "overlay-window", candidate.name);
    raise = true;
  }
  if (raise && context_.raise_main_window) context_.raise_main_window();
}

void EnvironmentWatch::check_displays() {
  // A count that could not be read this pass (a server held by another
  // client) changes nothing; the next reading compares with the last one.
  const std::optional<uint32_t> count = environment::read_display_count(context_.platform.displays);
  if (!count) return;
  if (*count != previous_display_count_) emit("displays", std::nullopt, *count);
  previous_display_count_ = *count;
}

void EnvironmentWatch::check_remote_access(const desktop::Snapshot& snapshot) {
  std::vector<std::string> tools = environment::detect_remote_access(snapshot);
  if (tools != previous_remote_access_ && !tools.empty()) emit("remote-access", join(tools, ", "), std::nullopt);
  previous_remote_access_ = std::move(tools);
}

void wake_watches() {
  Wakeup& w = wakeup();
  {
    std::lock_guard lock(w.mutex);
    ++w.calls;
  }
  w.changed.notify_all();
}

void run_environment_watch(WatchContext context, uint64_t generation) {
  std::function<void(std::chrono::milliseconds)> sleep = context.sleep;
  if (!sleep) sleep = wait_for_next_pass;
  const ports::WindowStack* windows = context.platform.windows;
  EnvironmentWatch watch(std::move(context), generation);
  // A failure inside a pass (out of memory, say) ends that pass only; the
  // next one starts with the lockdown check as usual.
  try {
    watch.start();
  } catch (...) {
  }
  for (;;) {
    bool go_on = true;
    try {
      go_on = watch.run_pass();
    } catch (...) {
    }
    if (!go_on) {
      // The test is over: the windows kept above the test window go back to
      // the window manager's own stacking.
      if (windows != nullptr) windows->release_kept_above();
      return;
    }
    sleep(WATCH_INTERVAL);
  }
}

bool start_environment_watch(WatchContext context, uint64_t generation) {
  try {
    std::thread([context = std::move(context), generation]() mutable {
      run_environment_watch(std::move(context), generation);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool start_main_window_watch(webview::App& app, const lockdown::Lockdown& lockdown, const ports::Platform& platform,
                             uint64_t generation) {
  std::function<void()> look_at_screen_cover;
  if (webview::Window* window = app.find_window(config::kMainWindow)) {
    auto cover_watch = std::make_shared<ScreenCoverWatch>(lockdown, generation, app.main_thread(),
                                                          window->lockdown_controls(), lockdown_event_sender(app));
    look_at_screen_cover = [cover_watch] { cover_watch->look_soon(); };
  }
  WatchContext context{
      lockdown,
      platform,
      lockdown_event_sender(app),
      {},
      [&app] {
        // An overlay was seen: the test window goes back above it, focused.
        if (webview::Window* window = app.find_window(config::kMainWindow)) {
          (void)window->lockdown_controls().set_always_on_top(true);
          (void)window->set_focus();
        }
      },
      {},
      {},
      std::move(look_at_screen_cover),
  };
  return start_environment_watch(std::move(context), generation);
}

}  // namespace kestrova::watch
