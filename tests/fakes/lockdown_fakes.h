#pragma once
// In-memory stand-ins for the shell: a main thread whose queue the test
// drains, an event sink that records, a window with settable answers and
// window controls that log every operation and fail on request.

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_webview.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"
#include "ports/webview/lockdown_controls.h"
#include "ports/webview/unavailable_lockdown_controls.h"
#include "shell/shell_state.h"

namespace kestrova::testing {

using fakes::FakeMainThread;

struct SentEvent {
  std::string target;  // a window label, or "*" for every page
  std::string name;
  std::string payload;
};

class RecordingEvents final : public webview::EventSink {
 public:
  void emit_to(std::string_view label, std::string_view name, std::string payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({std::string(label), std::string(name), std::move(payload)});
  }
  void emit_all(std::string_view name, std::string payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({"*", std::string(name), std::move(payload)});
  }
  std::vector<SentEvent> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::vector<SentEvent> sent_;
};

class NoOpener final : public webview::Opener {
 public:
  Status open_uri(std::string_view) override { return ok_status(); }
};

class FakeWindow final : public webview::Window {
 public:
  const std::string& label() const override { return label_; }
  webview::WebView& web_view() override { std::abort(); }
  Status unminimize() override { return ok_status(); }
  Status show() override { return ok_status(); }
  Status set_focus() override { return ok_status(); }
  Result<bool> is_fullscreen() override {
    if (fullscreen_fails) return error("fullscreen query failed");
    return fullscreen.load();
  }
  Result<bool> is_focused() override {
    if (focus_fails) return error("focus query failed");
    return focused.load();
  }
  webview::LockdownControls& lockdown_controls() override {
    return controls != nullptr ? *controls : webview::unavailable_lockdown_controls();
  }

  webview::LockdownControls* controls = nullptr;
  std::atomic<bool> fullscreen{false};
  std::atomic<bool> focused{true};
  std::atomic<bool> fullscreen_fails{false};
  std::atomic<bool> focus_fails{false};

 private:
  std::string label_ = "main";
};

class FakeApp final : public webview::App {
 public:
  webview::Window* find_window(std::string_view label) override { return label == "main" ? &window : nullptr; }
  webview::EventSink& events() override { return sink; }
  webview::Opener& opener() override { return opener_; }
  webview::MainThread& main_thread() override { return main; }

  FakeWindow window;
  RecordingEvents sink;
  FakeMainThread main;

 private:
  NoOpener opener_;
};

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

  Result<bool> is_system_fullscreen() override {
    auto failed = check("is_system_fullscreen", "");
    if (!failed.ok()) return error(failed.error());
    std::lock_guard lock(mutex_);
    if (system_fullscreen_answers.empty()) return false;
    bool answer = system_fullscreen_answers.front();
    if (system_fullscreen_answers.size() > 1) system_fullscreen_answers.pop_front();
    return answer;
  }
  Status set_system_fullscreen(bool on) override { return setting_on("system_fullscreen", on); }
  Status set_simple_fullscreen(bool on) override { return setting_on("simple_fullscreen", on); }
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
  Status set_presentation_options(std::uint32_t options) override {
    if (!main_.is_main_thread()) return error("not on the main thread");
    return check("presentation", std::to_string(options));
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

  std::deque<bool> system_fullscreen_answers;  // the last one repeats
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
};

// The shell and the state over the fakes above.
struct FakeShell {
  FakeApp app;
  lockdown::Lockdown lockdown;
  shell::Shell shell;
  FakeControls controls{app.main};
};

}  // namespace kestrova::testing
