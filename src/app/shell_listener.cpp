/*
 * Receives the web view's callbacks and passes them on: run and window events to the lockdown
 * code, links and navigations to the shell code, command calls to the bridge, and permission
 * questions to the page grants. Much of this works on the lockdown and deep-link state held in the
 * context, so a page load can clear deep-link delivery and end an active lockdown. The token given
 * at construction must be the one in the bridge script, or the page's dispatch drops the events
 * built here.
 */
#include "app/shell_listener.h"

#include "app/command_table.h"
#include "app/page_bridge_script.h"
#include "app/page_grants.h"
#include "config/app_config.h"
#include "config/assets.h"
#include "lockdown/focus_exit_watch.h"
#include "lockdown/lockdown_commands.h"
#include "shell/deep_link.h"
#include "shell/navigation_handlers.h"
#include "shell/start_url.h"

namespace kestrova::app {

namespace {

// What the web view tells of a navigation besides its URL, as the policy
// reads it.
shell::NavigationContext navigation_context(const webview::NavigationRequest& request) {
  return shell::NavigationContext{request.user_gesture, request.main_frame, request.shown_page};
}

}  // namespace

ShellListener::ShellListener(AppContext& context, CommandBridge& bridge, std::string token,
                             std::function<void()> platform_started)
    : context_(context), bridge_(bridge), token_(std::move(token)), platform_started_(std::move(platform_started)) {}

void ShellListener::started() {
  // The hook may be empty, and calling an empty std::function would throw std::bad_function_call.
  if (platform_started_) platform_started_();
}

void ShellListener::activated() { shell::bring_main_window_to_front(context_.app); }

void ShellListener::links_opened(const std::vector<std::string>& links) {
  shell::handle_opened_links(context_.app, context_.lockdown, context_.deep_links, links);
}

void ShellListener::run_event(webview::RunEvent& event) {
  lockdown::on_run_event(context_.app, context_.lockdown, event);
}

void ShellListener::window_event(webview::Window& window, webview::WindowEvent& event) {
  lockdown::on_window_event(context_.app, context_.lockdown, window.lockdown_controls(), event);
}

void ShellListener::page_load_started(webview::Window& window) {
  on_page_load_started(context_.app.main_thread(), context_.lockdown, context_.deep_links, window);
}

bool ShellListener::allow_navigation(const webview::NavigationRequest& request) {
  const auto context = navigation_context(request);
  // The policy is asked first, so a refused navigation returns before it can touch the deep-link
  // state.
  if (!shell::allow_navigation(context_.app, context_.lockdown, request.url, context)) return false;
  // Judged at the main frame's answer: the start page's link has been reached.
  if (request.main_frame && context.shown_page) {
    shell::on_main_frame_navigation(context_.deep_links, *context.shown_page, request.url);
  }
  return true;
}

bool ShellListener::allow_second_window_navigation(const webview::NavigationRequest& request) {
  return shell::allow_second_window_navigation(context_.app, context_.lockdown, request.url,
                                               navigation_context(request));
}

// A decision other than Allow reads as false to the web view.
bool ShellListener::allow_new_window(const url::Url& url, bool user_gesture) {
  return shell::decide_new_window(context_.app, context_.lockdown, url, user_gesture) ==
         shell::NewWindowDecision::Allow;
}

bool ShellListener::locked_down() { return context_.lockdown.active.load(); }

bool ShellListener::command(webview::CommandCall& call) { return bridge_.handle(call); }

// Tells only whether the name is in the command table; whether a caller may use it is for
// origin_may_call to answer.
bool ShellListener::is_command(std::string_view name) { return find_command(name) != nullptr; }

bool ShellListener::origin_may_call(std::string_view window, std::string_view origin, std::string_view command) {
  // The app:: prefix is needed here and in the two methods below: the bare name would find the
  // member function itself rather than the free function.
  return app::origin_may_call(window, origin, command);
}

bool ShellListener::origin_holds_any_grant(std::string_view window, std::string_view origin) {
  return app::origin_holds_any_grant(window, origin);
}

bool ShellListener::page_receives_events(std::string_view window, const url::Url& page) {
  return app::page_receives_events(window, page);
}

std::string ShellListener::event_script(std::string_view event, std::string_view payload_json) {
  // Only scripts built with the process's token can hand events to pages.
  return event_dispatch_script(token_, event, payload_json);
}

std::optional<webview::Asset> ShellListener::asset(std::string_view path) {
  auto asset = config::find_asset(path);
  if (!asset) return std::nullopt;
  auto body = config::decode_asset(*asset);
  // An undecodable body is reported just like an unknown path, as no asset.
  if (!body) return std::nullopt;
  return webview::Asset{std::string(asset->mime_type), std::move(*body),
                        config::content_security_policy_header(config::csp_hashes_for(asset->key))};
}

void on_page_load_started(webview::MainThread& main_thread, lockdown::Lockdown& lockdown,
                          shell::DeepLinkState& deep_links, webview::Window& window) {
  // Cleared first, so that delivery asked for by the previous page does not carry over to the one
  // now loading.
  deep_links.deep_link_delivery.exchange(false);
  // Counted on each load, locked down or not, and before the lockdown is told to end.
  lockdown.page_loads.fetch_add(1);
  if (lockdown.active.load()) {
    lockdown::leave_lockdown_after_queued_work(lockdown, main_thread, window.lockdown_controls());
  }
}

}  // namespace kestrova::app
