#pragma once
// The window's lockdown controls for unit tests, over the web-view fakes:
// every operation is logged and fails on request.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fakes/fake_webview.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/lockdown_controls.h"

namespace kestrova::fakes {

class FakeMenu final : public webview::Menu {
 public:
  explicit FakeMenu(std::vector<webview::Submenu> items) : submenus(std::move(items)) {}
  std::vector<webview::Submenu> submenus;  // empty for the default menu
  bool is_default = false;
};

// Logs each operation as "name" or "name=on/off"; an operation named in
// `failing` answers with the error text given there. With
// queue_off_main_thread, settings and actions made off the main thread are
// queued there and logged when they land, as the shell does; queries are
// answered at once.
class FakeControls final : public webview::LockdownControls {
 public:
  explicit FakeControls(webview::MainThread& main) : main_(main) {}

  Result<bool> in_desktop_full_screen() override {
    auto failed = check("in_desktop_full_screen", "");
    if (!failed.ok()) return error(failed.error());
    std::lock_guard lock(mutex_);
    if (desktop_full_screen_answers.empty()) return false;
    bool answer = desktop_full_screen_answers.front();
    if (desktop_full_screen_answers.size() > 1) desktop_full_screen_answers.pop_front();
    return answer;
  }
  Status leave_desktop_full_screen() override { return setting("leave_desktop_full_screen", ""); }
  Status cover_screen(bool on) override { return setting_on("cover_screen", on); }
  // Not logged (entry, exit and status ask it as often as they like): the
  // next of `placements`, the last one repeating.
  Result<webview::WindowPlacement> window_placement() override {
    std::lock_guard lock(mutex_);
    ++placement_reads_;
    if (placements.empty()) return kCovering;
    Result<webview::WindowPlacement> answer = placements.front();
    if (placements.size() > 1) placements.pop_front();
    return answer;
  }
  int placement_reads() {
    std::lock_guard lock(mutex_);
    return placement_reads_;
  }
  Status set_always_on_top(bool on) override { return setting_on("always_on_top", on); }
  Status set_resizable(bool on) override { return setting_on("resizable", on); }
  Status set_minimizable(bool on) override { return setting_on("minimizable", on); }
  Status set_closable(bool on) override { return setting_on("closable", on); }
  Status set_content_protected(bool on) override { return setting_on("content_protected", on); }
  Status set_focus() override { return setting("focus", ""); }
  Result<bool> is_focused() override {
    auto failed = check("is_focused", "");
    if (!failed.ok()) return error(failed.error());
    return focused.load();
  }
  Result<std::shared_ptr<webview::Menu>> build_menu(const std::vector<webview::Submenu>& submenus) override {
    if (auto failed = check("build_menu", ""); !failed) return error(failed.error());
    return std::shared_ptr<webview::Menu>(std::make_shared<FakeMenu>(submenus));
  }
  Result<std::shared_ptr<webview::Menu>> build_default_menu() override {
    if (auto failed = check("build_default_menu", ""); !failed) return error(failed.error());
    auto menu = std::make_shared<FakeMenu>(std::vector<webview::Submenu>{});
    menu->is_default = true;
    return std::shared_ptr<webview::Menu>(menu);
  }
  Status set_app_menu(std::shared_ptr<webview::Menu> menu) override {
    auto* fake = dynamic_cast<FakeMenu*>(menu.get());
    return setting("set_app_menu", fake != nullptr && fake->is_default ? "default" : "lockdown");
  }
  Status remove_app_menu() override { return setting("remove_app_menu", ""); }
  // Logged as "hold_desktop=" and the intents held, joined by '+', or "none".
  Status hold_desktop(const webview::DesktopHold& hold) override {
    if (!main_.is_main_thread()) return error("not on the main thread");
    std::string held;
    for (auto [on, name] : {std::pair{hold.hide_menu, "menu"}, std::pair{hold.hold_keyboard, "keyboard"},
                            std::pair{hold.hold_session, "session"}, std::pair{hold.keep_shown, "shown"}}) {
      if (on) held += held.empty() ? name : std::string("+") + name;
    }
    return check("hold_desktop", held.empty() ? "none" : held);
  }
  Status clear_clipboard() override { return setting("clear_clipboard", ""); }
  Status close_other_windows() override { return setting("close_other_windows", ""); }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  void fail(const std::string& op, std::string text) {
    std::lock_guard lock(mutex_);
    failing_[op] = std::move(text);
  }

  // A window on top that covers its 1600x1000 output.
  static constexpr webview::WindowPlacement kCovering{{0, 0, 1600, 1000}, {0, 0, 1600, 1000}, true};

  std::deque<bool> desktop_full_screen_answers;             // the last one repeats
  std::deque<Result<webview::WindowPlacement>> placements;  // empty: kCovering
  std::atomic<bool> focused{true};
  std::atomic<bool> queue_off_main_thread{false};

 private:
  Status setting_on(const std::string& op, bool on) { return setting(op, on ? "on" : "off"); }
  Status setting(const std::string& op, const std::string& arg) {
    if (!queue_off_main_thread || main_.is_main_thread()) return check(op, arg);
    if (!main_.post([this, op, arg] { (void)check(op, arg); })) return error("the main thread is not running");
    return ok_status();
  }
  Status check(const std::string& op, const std::string& arg) {
    std::lock_guard lock(mutex_);
    log_.push_back(arg.empty() ? op : op + "=" + arg);
    if (auto it = failing_.find(op); it != failing_.end()) return error(it->second);
    return ok_status();
  }

  webview::MainThread& main_;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::map<std::string, std::string> failing_;
  int placement_reads_ = 0;
};

// The web-view fakes, a lockdown state and the main window's controls.
struct LockdownFixture {
  LockdownFixture() { app.main_window().controls = &controls; }
  FakeApp app;
  lockdown::Lockdown lockdown;
  FakeControls controls{app.fake_main_thread()};
};

}  // namespace kestrova::fakes
