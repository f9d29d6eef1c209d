#pragma once
// The program's listener on the web view: what the web view reports (start-up,
// launches, links, window and run events, page loads, commands) and what it
// asks (navigations, new windows, grants, assets, event scripts), each handed
// to the subsystem it concerns. On the main thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "app/command_bridge.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/listener.h"
#include "ports/webview/main_thread.h"
#include "ports/webview/window.h"
#include "shell/deep_link_state.h"

namespace kestrova::app {

class ShellListener final : public webview::Listener {
 public:
  // CONTEXT and BRIDGE outlive the listener. TOKEN is the bridge token the
  // page scripts were built with (make_shell_content). PLATFORM_STARTED is
  // what the platform sets up once the web view has opened its display.
  ShellListener(AppContext& context, CommandBridge& bridge, std::string token,
                std::function<void()> platform_started = {});

  void started() override;
  void activated() override;
  void links_opened(const std::vector<std::string>& links) override;
  void run_event(webview::RunEvent& event) override;

  void window_event(webview::Window& window, webview::WindowEvent& event) override;
  void page_load_started(webview::Window& window) override;
  bool allow_navigation(const webview::NavigationRequest& request) override;
  bool allow_second_window_navigation(const webview::NavigationRequest& request) override;
  bool allow_new_window(const url::Url& url, bool user_gesture) override;
  bool locked_down() override;

  bool command(webview::CommandCall& call) override;
  bool is_command(std::string_view name) override;
  bool origin_may_call(std::string_view window, std::string_view origin, std::string_view command) override;
  bool origin_holds_any_grant(std::string_view window, std::string_view origin) override;
  bool page_receives_events(std::string_view window, const url::Url& page) override;
  std::string event_script(std::string_view event, std::string_view payload_json) override;

  std::optional<webview::Asset> asset(std::string_view path) override;

 private:
  AppContext& context_;
  CommandBridge& bridge_;
  std::string token_;
  std::function<void()> platform_started_;
};

// What happens when a page starts loading in the main window: the new page
// takes deep links as events only once it asks, and a test in progress ends.
// Called on the main thread when a page starts loading in WINDOW.
void on_page_load_started(webview::MainThread& main_thread, lockdown::Lockdown& lockdown,
                          shell::DeepLinkState& deep_links, webview::Window& window);

}  // namespace kestrova::app
