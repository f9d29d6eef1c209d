#include "lockdown/lockdown_commands.h"

#include <thread>

#include "config/app_config.h"

namespace kestrova::lockdown {

namespace {

using webview::LockdownControls;
using webview::MenuItem;

// Leaves the system full-screen mode before the window fills the screen in
// place, which has no effect while it is in that mode.
Status leave_system_fullscreen(LockdownControls& controls, const LockdownServices& services) {
  auto fullscreen = controls.is_system_fullscreen();
  if (!fullscreen.ok() || !*fullscreen) return ok_status();
  if (auto left = controls.set_system_fullscreen(false); !left) return error(left.error());
  for (int i = 0; i < kFullscreenPolls; ++i) {
    services.sleep(kFullscreenPollInterval);
    auto still = controls.is_system_fullscreen();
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

void queue_presentation_options(webview::MainThread& main_thread, LockdownControls& controls,
                                std::uint32_t options) {
  (void)main_thread.post([&controls, options] { (void)controls.set_presentation_options(options); });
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

}  // namespace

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

Result<LockdownStatus> lockdown_enter(Lockdown& state, webview::Window& window, const LockdownServices& services) {
  LockdownControls& controls = services.controls;

  if (state.active.load()) return read_lockdown_status(window, state);

  auto names = running_app_names(services);
  if (!names) return error(names.error());
  if (!names->empty()) return error(apps_running_error(*names));

  if (auto left = leave_system_fullscreen(controls, services); !left) return error(left.error());

  auto locked = apply_in_order({
      [&] { return controls.set_simple_fullscreen(true); },
      [&] { return controls.set_always_on_top(true); },
      [&] { return controls.set_resizable(false); },
      [&] { return controls.set_minimizable(false); },
      [&] { return controls.set_closable(false); },
      [&] { return controls.set_content_protected(true); },
  });
  if (!locked) return error(locked.error());

  (void)controls.set_focus();
  wait_for_focus(window, services);
  install_lockdown_menu(controls);
  queue_presentation_options(services.main_thread, controls, webview::kPresentationLockdown);
  (void)controls.clear_clipboard();
  clear_focus_loss(state);

  state.active.exchange(true);
  std::uint64_t generation = state.generation.fetch_add(1) + 1;
  services.start_watch(generation);

  return read_lockdown_status(window, state);
}

Result<LockdownStatus> lockdown_exit(Lockdown& state, webview::Window& window, const LockdownServices& services) {
  if (auto left = leave_lockdown(state, services.main_thread, services.controls); !left) return error(left.error());
  return read_lockdown_status(window, state);
}

Status leave_lockdown(Lockdown& state, webview::MainThread& main_thread, LockdownControls& controls) {
  if (!state.active.exchange(false)) return ok_status();
  // The running watch sees the new generation at its next pass and ends.
  state.generation.fetch_add(1);

  queue_presentation_options(main_thread, controls, webview::kPresentationDefault);
  if (auto menu = controls.build_default_menu(); menu.ok()) (void)controls.set_app_menu(*menu);
  (void)controls.clear_clipboard();

  return apply_in_order({
      [&] { return controls.set_content_protected(false); },
      [&] { return controls.set_closable(true); },
      [&] { return controls.set_always_on_top(false); },
      [&] { return controls.set_simple_fullscreen(false); },
      [&] { return controls.set_minimizable(true); },
      [&] { return controls.set_resizable(true); },
  });
}

}  // namespace kestrova::lockdown
