#include "lockdown/lockdown_commands.h"

#include <thread>

#include "config/app_config.h"
#include "lockdown/screen_cover.h"

namespace kestrova::lockdown {

namespace {

using webview::LockdownControls;
using webview::MenuItem;

// Leaves the desktop's own full-screen mode before the window covers the
// screen in place, which has no effect while it is in that mode.
Status leave_desktop_full_screen(LockdownControls& controls, const LockdownServices& services) {
  auto fullscreen = controls.in_desktop_full_screen();
  if (!fullscreen.ok() || !*fullscreen) return ok_status();
  if (auto left = controls.leave_desktop_full_screen(); !left) return error(left.error());
  for (int i = 0; i < kFullscreenPolls; ++i) {
    services.sleep(kFullscreenPollInterval);
    auto still = controls.in_desktop_full_screen();
    if (!still.ok() || !*still) break;
  }
  services.sleep(kFullscreenSettle);
  return ok_status();
}

// Waits, as for the full-screen mode, until the window reports the focus it
// was given, so that entry answers whether it has it. A failing query ends
// the wait: the answer then reads false anyway.
void wait_for_focus(webview::Window& window, const LockdownServices& services) {
  for (int i = 0; i < kFocusPolls; ++i) {
    auto focused = window.is_focused();
    if (!focused.ok() || *focused) return;
    services.sleep(kFocusPollInterval);
  }
}

// The window's cover of the screen as the display server shows it; a failed
// query covers nothing.
struct CoverReading {
  std::optional<webview::WindowPlacement> placement;
  ScreenCover cover;
};

CoverReading read_cover(LockdownControls& controls) {
  CoverReading reading;
  if (auto placement = controls.window_placement(); placement.ok()) {
    reading.cover = judge_screen_cover(*placement);
    reading.placement = std::move(*placement);
  }
  return reading;
}

// Waits, as for the focus, until the window covers its output and is on
// top: the window manager or the compositor carries a full-screen request
// out some time after it was made, or never. A failing query ends the wait.
CoverReading wait_for_cover(LockdownControls& controls, const LockdownServices& services) {
  CoverReading reading = read_cover(controls);
  for (int i = 0; i < kFullscreenPolls && reading.placement && !reading.cover.full_screen(); ++i) {
    services.sleep(kFullscreenPollInterval);
    reading = read_cover(controls);
  }
  return reading;
}

// Runs the settings in order and stops at the first that fails.
Status apply_in_order(std::initializer_list<std::function<Status()>> settings) {
  for (const auto& setting : settings)
    if (auto done = setting(); !done) return error(done.error());
  return ok_status();
}

void install_lockdown_menu(LockdownControls& controls) {
  auto menu = controls.build_menu(lockdown_menu());
  if (menu.ok())
    (void)controls.set_app_menu(*menu);
  else
    (void)controls.remove_app_menu();
}

void queue_desktop_hold(webview::MainThread& main_thread, LockdownControls& controls, webview::DesktopHold hold) {
  (void)main_thread.post([&controls, hold] { (void)controls.hold_desktop(hold); });
}

// The scan of running applications; a scan that throws fails entry with its text.
Result<std::vector<std::string>> running_app_names(const LockdownServices& services) {
  try {
    return services.running_app_names();
  } catch (const std::exception& e) {
    return error(std::string("the running applications could not be read: ") + e.what());
  }
}

void clear_focus_loss(Lockdown& state) {
  try {
    std::lock_guard lock(state.focus_lost_at_mutex);
    state.focus_lost_at.reset();
  } catch (const std::system_error&) {
    // The mutex could not be taken: the old value stays until the next return.
  }
}

// Sets `active` to false; true when it was set (this leave does the rest).
bool end_lockdown(Lockdown& state) {
  if (!state.active.exchange(false)) return false;
  // The running watch sees the new generation at its next pass and ends.
  state.generation.fetch_add(1);
  return true;
}

// The window settings of a test put back, stopping at the first that fails.
Status restore_window_settings(LockdownControls& controls) {
  return apply_in_order({
      [&] { return controls.set_content_protected(false); },
      [&] { return controls.set_closable(true); },
      [&] { return controls.set_always_on_top(false); },
      [&] { return controls.cover_screen(false); },
      [&] { return controls.set_minimizable(true); },
      [&] { return controls.set_resizable(true); },
  });
}

// What a leave puts back once `active` is false: the desktop, menu,
// clipboard, then the window settings, stopping at the first that fails.
Status restore_after_lockdown(webview::MainThread& main_thread, LockdownControls& controls) {
  queue_desktop_hold(main_thread, controls, webview::kHoldNothing);
  if (auto menu = controls.build_default_menu(); menu.ok()) (void)controls.set_app_menu(*menu);
  (void)controls.clear_clipboard();
  return restore_window_settings(controls);
}

// Lockdown must not outlive the page that asked for it. A page that starts
// loading once `active` is set makes the page-load handler leave; one that
// started earlier, while entry ran, is caught here: on the main thread, after
// the window settings entry queued there (the queue keeps order), lockdown is
// left if a page load began since entry started and this lockdown is still
// the one in force.
void queue_page_check(Lockdown& state, const LockdownServices& services, std::uint64_t page_loads,
                      std::uint64_t generation) {
  webview::MainThread& main_thread = services.main_thread;
  LockdownControls& controls = services.controls;
  (void)main_thread.post([&state, &main_thread, &controls, page_loads, generation] {
    if (state.page_loads.load() == page_loads || state.generation.load() != generation) return;
    (void)leave_lockdown(state, main_thread, controls);
  });
}

}  // namespace

nlohmann::ordered_json to_json(const LockdownStatus& status) {
  nlohmann::ordered_json out;
  out["active"] = status.active;
  out["fullscreen"] = status.fullscreen;
  out["focused"] = status.focused;
  return out;
}

LockdownStatus read_lockdown_status(webview::Window& window, const Lockdown& state) {
  LockdownStatus status;
  status.active = state.active.load();
  status.fullscreen = read_cover(window.lockdown_controls()).cover.full_screen();
  auto focused = window.is_focused();
  status.focused = focused.ok() && *focused;
  return status;
}

void sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::string apps_running_error(const std::vector<std::string>& names) {
  std::string text(kAppsRunningPrefix);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  return text;
}

std::vector<webview::Submenu> lockdown_menu() {
  return {
      {std::string(config::identity().product_name), {}},
      {"Edit",
       {MenuItem::Undo, MenuItem::Redo, MenuItem::Separator, MenuItem::Cut, MenuItem::Copy, MenuItem::Paste,
        MenuItem::SelectAll}},
  };
}

Result<LockdownStatus> lockdown_enter(Lockdown& state, webview::Window& window, const LockdownServices& services,
                                      std::optional<std::uint64_t> page_loads_at_call) {
  LockdownControls& controls = services.controls;
  // The page that asked is the page that was shown when its call arrived; a
  // load counted from then on replaces it.
  const std::uint64_t page_loads = page_loads_at_call.value_or(state.page_loads.load());

  if (state.active.load()) return read_lockdown_status(window, state);
  // Replaced while the call waited its turn: there is no page to lock for.
  if (state.page_loads.load() != page_loads) return read_lockdown_status(window, state);

  if (services.check_session) {
    if (Status session = services.check_session(); !session) return error(session.error());
  }
  auto names = running_app_names(services);
  if (!names) return error(names.error());
  if (!names->empty()) return error(apps_running_error(*names));
  if (services.display_refusal) {
    try {
      if (std::optional<std::string> refusal = services.display_refusal()) return error(std::move(*refusal));
    } catch (const std::exception& e) {
      return error(std::string("the display could not be checked: ") + e.what());
    }
  }

  if (auto left = leave_desktop_full_screen(controls, services); !left) return error(left.error());

  auto locked = apply_in_order({
      [&] { return controls.cover_screen(true); },
      [&] { return controls.set_always_on_top(true); },
      [&] { return controls.set_resizable(false); },
      [&] { return controls.set_minimizable(false); },
      [&] { return controls.set_closable(false); },
      [&] { return controls.set_content_protected(true); },
  });
  if (!locked) return error(locked.error());

  (void)controls.set_focus();
  wait_for_focus(window, services);
  // A window that does not cover the screen leaves the rest of it to other
  // programs: no test starts that way.
  const CoverReading cover = wait_for_cover(controls, services);
  if (!cover.cover.covers_output) {
    (void)restore_window_settings(controls);
    if (!cover.placement) return error(std::string(kScreenNotCoveredPrefix) + "the window's place could not be read");
    return error(screen_not_covered_error(*cover.placement));
  }
  install_lockdown_menu(controls);
  queue_desktop_hold(services.main_thread, controls, webview::kTestHold);
  (void)controls.clear_clipboard();
  clear_focus_loss(state);

  state.active.exchange(true);
  std::uint64_t generation = state.generation.fetch_add(1) + 1;
  // Windows that pages opened do not stay open through a test; no new one
  // opens now that `active` is set.
  (void)controls.close_other_windows();
  services.start_watch(generation);
  queue_page_check(state, services, page_loads, generation);

  return read_lockdown_status(window, state);
}

Result<LockdownStatus> lockdown_exit(Lockdown& state, webview::Window& window, const LockdownServices& services) {
  if (!end_lockdown(state)) return read_lockdown_status(window, state);
  if (auto restored = restore_after_lockdown(services.main_thread, services.controls); !restored)
    return error(restored.error());
  // The window leaves full screen some time after it is asked to; the answer
  // says how the window is, so it waits for that, as long as entry would.
  for (int i = 0; i < kFullscreenPolls; ++i) {
    const CoverReading reading = read_cover(services.controls);
    if (!reading.placement || !reading.cover.covers_output) break;
    services.sleep(kFullscreenPollInterval);
  }
  return read_lockdown_status(window, state);
}

Status leave_lockdown(Lockdown& state, webview::MainThread& main_thread, LockdownControls& controls) {
  if (!end_lockdown(state)) return ok_status();
  return restore_after_lockdown(main_thread, controls);
}

void leave_lockdown_after_queued_work(Lockdown& state, webview::MainThread& main_thread, LockdownControls& controls) {
  if (!end_lockdown(state)) return;
  (void)main_thread.post([&main_thread, &controls] { (void)restore_after_lockdown(main_thread, controls); });
}

}  // namespace kestrova::lockdown
