#pragma once
// A GtkWindow holding one WebKitWebView, seen through the portable window and
// web-view interfaces. Usable from any thread: operations hop to the main
// thread. The wrapper outlives the toolkit window; once that is destroyed the
// operations answer with an error.

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ports/webview/main_thread.h"
#include "ports/webview/web_view.h"
#include "ports/webview/window.h"

namespace kestrova::gtk {

// The page a web view shows is the one its last load committed. While another
// page loads, the view's own URI already names that one (seen: a native load
// switches it at once), so a page on screen would be judged as the page it
// is about to be replaced by.
// Records, from now on, the URI of every load VIEW commits. Main thread.
void track_committed_page(WebKitWebView* view);
// The URI of the page VIEW shows; nothing before its first commit. Main thread.
std::optional<std::string> committed_page(WebKitWebView* view);

class GtkShellWindow;

class GtkShellWebView final : public webview::WebView {
 public:
  GtkShellWebView(GtkShellWindow& window, webview::MainThread& main_thread)
      : window_(window), main_thread_(main_thread) {}

  webview::Window& window() override;
  Result<url::Url> current_url() override;
  Status navigate(const url::Url& url) override;

  // Main thread only; nullptr once destroyed.
  WebKitWebView* widget() const { return widget_; }
  void attach(WebKitWebView* widget);

 private:
  GtkShellWindow& window_;
  webview::MainThread& main_thread_;
  WebKitWebView* widget_ = nullptr;
};

class GtkShellWindow final : public webview::Window {
 public:
  GtkShellWindow(std::string label, webview::MainThread& main_thread)
      : label_(std::move(label)), main_thread_(main_thread), web_view_(*this, main_thread) {}

  const std::string& label() const override { return label_; }
  webview::WebView& web_view() override { return web_view_; }
  GtkShellWebView& shell_web_view() { return web_view_; }

  Status unminimize() override;
  Status show() override;
  Status set_focus() override;
  Result<bool> is_fullscreen() override;
  Result<bool> is_focused() override;
  webview::LockdownControls& lockdown_controls() override;
  // Main thread, once, right after attach().
  void set_lockdown_controls(std::unique_ptr<webview::LockdownControls> controls);

  // Main thread only; nullptr once destroyed.
  GtkWindow* widget() const { return widget_; }
  void attach(GtkWindow* widget, WebKitWebView* web_view);

 private:
  // Runs OP on the main thread: inline there, else posted (settings do not
  // wait for the main thread).
  Status apply(std::function<Status(GtkWindow*)> op);
  Result<bool> ask(std::function<bool(GtkWindow*)> query);

  std::string label_;
  webview::MainThread& main_thread_;
  GtkShellWebView web_view_;
  GtkWindow* widget_ = nullptr;
  std::unique_ptr<webview::LockdownControls> lockdown_controls_;
};

// The text every window operation answers once its window is gone.
inline constexpr std::string_view kWindowGone = "the window no longer exists";

}  // namespace kestrova::gtk
