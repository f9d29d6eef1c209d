#pragma once
// The web-view shell on GTK 3 + WebKitGTK: a GtkApplication that is the one
// instance on the session bus, the window `main` with its web view, the
// windows pages open, the `app` and `ipc` schemes, page scripts, event
// delivery and the opener. What GTK and WebKit signal is turned into calls on
// the program's listener (ports/webview/listener.h), each guarded so that
// nothing it throws reaches GLib.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/gtk/gtk_main_thread.h"
#include "adapters/gtk/gtk_window.h"
#include "adapters/gtk/navigation_signals.h"
#include "adapters/gtk/second_windows.h"
#include "ports/webview/app.h"
#include "ports/webview/listener.h"
#include "ports/webview/shell_content.h"
#include "ports/webview/window_events.h"

namespace kestrova::gtk {

class GtkLockdownWindowEvents;
class GtkAppMenu;

class GtkApp final : public webview::App, public webview::EventSink, public webview::Opener {
 public:
  // On the main thread, before run().
  GtkApp();
  ~GtkApp() override;

  // Runs the application until it quits; returns the process exit status.
  // A second instance hands its launch over and returns at once.
  // LISTENER outlives the application.
  int run(int argc, char** argv, webview::ShellContent content, webview::Listener& listener);

  // webview::App
  webview::Window* find_window(std::string_view label) override;
  webview::EventSink& events() override { return *this; }
  webview::Opener& opener() override { return *this; }
  webview::MainThread& main_thread() override { return main_thread_; }

  // webview::EventSink
  void emit_to(std::string_view window_label, std::string_view name, std::string payload_json) override;
  void emit_all(std::string_view name, std::string payload_json) override;

  // webview::Opener: the desktop's default handler (GIO).
  Status open_uri(std::string_view uri) override;

 private:
  struct Callbacks;
  friend struct Callbacks;

  void set_up_web_context();
  void create_main_window();
  GtkShellWindow* window_for(WebKitWebView* view);
  GtkShellWindow* find_shell_window(std::string_view label);
  // Gives WINDOW its lockdown controls, close and focus watch, and menus.
  void attach_lockdown(GtkShellWindow& window);
  void deliver(GtkShellWindow& window, const std::string& name, const std::string& payload);
  void handle_ipc(WebKitURISchemeRequest* request);

  GtkMainThread main_thread_;
  webview::ShellContent content_;
  webview::Listener* listener_ = nullptr;
  std::vector<std::unique_ptr<GtkLockdownWindowEvents>> lockdown_events_;
  std::unique_ptr<GtkAppMenu> default_menu_;
  GtkApplication* application_ = nullptr;
  std::string setup_error_;

  std::mutex windows_mutex_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
  // Main thread only.
  std::unique_ptr<SecondWindows> second_windows_;
  OpenWindow open_second_window_;
};

}  // namespace kestrova::gtk
