#pragma once
// The web-view shell on GTK 3 + WebKitGTK: a GtkApplication that is the one
// instance on the session bus, the window `main` with its web view, the
// windows pages open, the `app` and `ipc` schemes, page scripts and event
// delivery.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "adapters/gtk/gtk_main_thread.h"
#include "adapters/gtk/gtk_opener.h"
#include "adapters/gtk/gtk_window.h"
#include "adapters/gtk/navigation_signals.h"
#include "adapters/gtk/second_windows.h"
#include "ports/webview/app.h"
#include "ports/webview/command_call.h"
#include "ports/webview/shell_content.h"
#include "ports/webview/window_events.h"

namespace kestrova::gtk {

class GtkLockdownWindowEvents;
class GtkAppMenu;

// The program's handlers, all called on the main thread.
struct AppHooks {
  // A command call whose caller holds the permission; false when the name is
  // not a command (the call is then answered by the web view).
  std::function<bool(CommandCall&)> handle_command;
  std::function<void(webview::Window&)> page_load_started;
  // The links of one launch or one opening, in order.
  std::function<void(std::vector<std::string>)> open_links;
  // Once, on the main thread, when the window exists and the loop is ready.
  std::function<void()> started;
  // The main window's navigation and new-window decisions.
  NavigationHooks navigation;
  // Every event of a window (close requests, focus changes).
  std::function<void(webview::Window&, webview::WindowEvent&)> window_event;
  // Requests to end the application (the Quit item).
  std::function<void(webview::RunEvent&)> run_event;
  // A launch without links (the first one, or a second instance).
  std::function<void()> activate;
};

class GtkApp final : public webview::App, public webview::EventSink {
 public:
  // On the main thread, before run().
  GtkApp();
  ~GtkApp() override;

  // Runs the application until it quits; returns the process exit status.
  // A second instance hands its launch over and returns at once.
  int run(int argc, char** argv, webview::ShellContent content, AppHooks hooks);

  // webview::App
  webview::Window* find_window(std::string_view label) override;
  webview::EventSink& events() override { return *this; }
  webview::Opener& opener() override { return opener_; }
  webview::MainThread& main_thread() override { return main_thread_; }

  // webview::EventSink
  void emit_to(std::string_view window_label, std::string_view name, std::string payload_json) override;
  void emit_all(std::string_view name, std::string payload_json) override;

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
  GtkOpener opener_;
  webview::ShellContent content_;
  AppHooks hooks_;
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
