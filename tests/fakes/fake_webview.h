#pragma once
// In-memory stand-ins for the web-view shell, for unit tests: the main
// thread whose queue the test drains, windows with settable answers, an
// event sink and an opener that record. Safe to use from several threads.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ports/webview/app.h"
#include "ports/webview/unavailable_lockdown_controls.h"

namespace kestrova::fakes {

// The main thread is the thread that made the fake; jobs posted to it wait
// in a queue until the test drains it there. Delayed jobs join the same
// queue at once: the test decides when they run, and reads the delays they
// asked for. After stop() nothing more is queued, as when the application's
// loop has ended.
class FakeMainThread final : public webview::MainThread {
 public:
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  bool post(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    jobs_.push_back(std::move(job));
    return true;
  }
  bool post_after(std::chrono::milliseconds delay, std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    if (!running_) return false;
    delays_.push_back(delay);
    jobs_.push_back(std::move(job));
    return true;
  }
  // Runs the queued jobs, and those they queue, on the calling thread.
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }
  void stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  // The delays of the post_after calls so far, in order.
  std::vector<std::chrono::milliseconds> delays() {
    std::lock_guard lock(mutex_);
    return delays_;
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::chrono::milliseconds> delays_;
  bool running_ = true;
};

// A query's answer (a value, or the error the query fails with), set by the
// test while other threads may be asking.
class FakeAnswer {
 public:
  explicit FakeAnswer(Result<bool> answer) : answer_(std::move(answer)) {}
  FakeAnswer& operator=(Result<bool> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
    return *this;
  }
  Result<bool> get() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }

 private:
  mutable std::mutex mutex_;
  Result<bool> answer_;
};

class FakeWindow;

class FakeWebView : public webview::WebView {
 public:
  explicit FakeWebView(FakeWindow& window) : window_(window) {}
  webview::Window& window() override;
  Result<url::Url> current_url() override {
    std::lock_guard lock(mutex_);
    if (!url_) return error(url_error_);
    return url::parse(*url_);
  }
  Status navigate(const url::Url& url) override {
    std::lock_guard lock(mutex_);
    url_ = url.href();
    navigations.push_back(url.href());
    return ok_status();
  }
  void show_page(std::optional<std::string> url, std::string error_text = "the web view shows no page") {
    std::lock_guard lock(mutex_);
    url_ = std::move(url);
    url_error_ = std::move(error_text);
  }
  std::vector<std::string> navigations;

 private:
  FakeWindow& window_;
  std::mutex mutex_;
  std::optional<std::string> url_;
  std::string url_error_ = "the web view shows no page";
};

class FakeWindow : public webview::Window {
 public:
  explicit FakeWindow(std::string label = "main") : label_(std::move(label)), view_(*this) {}
  const std::string& label() const override { return label_; }
  webview::WebView& web_view() override { return view_; }
  FakeWebView& fake_view() { return view_; }

  Status unminimize() override { return record("unminimize"); }
  Status show() override { return record("show"); }
  Status set_focus() override { return record("set_focus"); }
  Result<bool> is_fullscreen() override { return fullscreen.get(); }
  Result<bool> is_focused() override { return focused.get(); }
  webview::LockdownControls& lockdown_controls() override {
    return controls != nullptr ? *controls : webview::unavailable_lockdown_controls();
  }
  webview::LockdownControls* controls = nullptr;

  // What the queries answer, and which operations fail.
  FakeAnswer fullscreen{false};
  FakeAnswer focused{true};
  std::vector<std::string> failing;
  std::vector<std::string> calls;

 private:
  Status record(const std::string& op) {
    std::lock_guard lock(mutex_);
    calls.push_back(op);
    for (const auto& f : failing)
      if (f == op) return error(op + " failed");
    return ok_status();
  }
  std::mutex mutex_;
  std::string label_;
  FakeWebView view_;
};

inline webview::Window& FakeWebView::window() { return window_; }

struct SentEvent {
  std::optional<std::string> window_label;  // nothing: to all pages
  std::string name;
  std::string payload;
};

class FakeEvents : public webview::EventSink {
 public:
  void emit_to(std::string_view window_label, std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    sent.push_back({std::string(window_label), std::string(name), std::move(payload_json)});
  }
  void emit_all(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    sent.push_back({std::nullopt, std::string(name), std::move(payload_json)});
  }
  std::vector<SentEvent> sent;

 private:
  std::mutex mutex_;
};

class FakeOpener : public webview::Opener {
 public:
  Status open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    return ok_status();
  }
  bool reaches_desktop() const override { return !test_session; }
  std::vector<std::string> opened;
  bool test_session = false;
};

class FakeApp : public webview::App {
 public:
  FakeApp() { windows_.emplace("main", std::make_unique<FakeWindow>("main")); }
  webview::Window* find_window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  webview::EventSink& events() override { return events_; }
  webview::Opener& opener() override { return opener_; }
  webview::MainThread& main_thread() override { return main_thread_; }

  FakeWindow& main_window() { return *windows_.at("main"); }
  void remove_main_window() { windows_.clear(); }
  FakeEvents& fake_events() { return events_; }
  FakeOpener& fake_opener() { return opener_; }
  FakeMainThread& fake_main_thread() { return main_thread_; }

 private:
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  FakeEvents events_;
  FakeOpener opener_;
  FakeMainThread main_thread_;
};

}  // namespace kestrova::fakes
