#pragma once
// The web-view shell on GTK 3 + WebKitGTK: a GtkApplication that is the one
// instance on the session bus, the window `main` with its web view, the `app`
// and `ipc` schemes, page scripts and event delivery.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/command_bridge.h"
#include "platform/gtk/gtk_main_thread.h"
#include "platform/gtk/gtk_opener.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/navigation_signals.h"
#include "platform/webview/app.h"

namespace kestrova::gtk {

// The program's handlers, all called on the main thread.
struct ShellHooks {
  // A command call whose caller holds the permission; false when the name is
  // not a command (the call is then answered by the shell).
  std::function<bool(CommandCall&)> handle_command;
  std::function<void(webview::Window&)> page_load_started;
  // The links of one launch or one opening, in order.
  std::function<void(std::vector<std::string>)> open_links;
  // Once, on the main thread, when the window exists and the loop is ready.
  std::function<void()> started;
  // The main window's navigation and new-window decisions.
  NavigationHooks navigation;
  // A launch without links (the first one, or a second instance).
  std::function<void()> activate;
};

struct ShellOptions {
  std::string start_url;        // the first page of the window `main`
  std::string identity_script;  // published to the top frame of every page
};

class GtkShell final : public webview::App, public webview::EventSink {
 public:
  // On the main thread, before run().
  GtkShell();
  ~GtkShell() override;

  // Runs the application until it quits; returns the process exit status.
  // A second instance hands its launch over and returns at once.
  int run(int argc, char** argv, ShellOptions options, ShellHooks hooks);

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
  void deliver(GtkShellWindow& window, const std::string& name, const std::string& payload);
  void handle_ipc(WebKitURISchemeRequest* request);

  GtkMainThread main_thread_;
  GtkOpener opener_;
  std::string bridge_token_;
  ShellOptions options_;
  ShellHooks hooks_;
  GtkApplication* application_ = nullptr;
  std::string setup_error_;

  std::mutex windows_mutex_;
  std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
};

}  // namespace kestrova::gtk
