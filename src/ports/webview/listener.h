#pragma once
// The other direction of the web view: what it reports to the program and
// what it asks before it lets a page through. The program gives the web view
// one listener when it starts; the web view calls it on the main thread only,
// with URLs already parsed, and catches whatever it throws (a throwing
// question counts as a refusal).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/webview/command_call.h"
#include "ports/webview/shell_content.h"
#include "ports/webview/window.h"
#include "ports/webview/window_events.h"
#include "url/url.h"

namespace kestrova::webview {

// One navigation, as the web view asks about it.
struct NavigationRequest {
  url::Url url;
  // The user started it: a click, a key press, a form they submitted.
  bool user_gesture = false;
  // The engine has said that the main frame navigates (false: not known; a
  // frame of any origin may have asked).
  bool main_frame = false;
  // The page the window shows, once a load has committed there.
  std::optional<url::Url> shown_page;
};

class Listener {
 public:
  virtual ~Listener() = default;

  // --- the application's life ---
  // Once, when the main window exists and the loop is ready.
  virtual void started() = 0;
  // A launch without links (the first one, or a second instance's).
  virtual void activated() = 0;
  // The links of one launch or one opening, in order, as the desktop gave
  // them.
  virtual void links_opened(const std::vector<std::string>& links) = 0;
  // A request to end the application (the Quit item); the listener may
  // prevent it.
  virtual void run_event(RunEvent& event) = 0;

  // --- windows and pages ---
  // Every event of a window (close requests, focus changes).
  virtual void window_event(Window& window, WindowEvent& event) = 0;
  // A page starts loading in WINDOW.
  virtual void page_load_started(Window& window) = 0;
  // Whether the main window may load REQUEST's URL; may open it outside or
  // send an event instead.
  virtual bool allow_navigation(const NavigationRequest& request) = 0;
  // The same for a second window, one a page opened; may also send the page
  // to the main window.
  virtual bool allow_second_window_navigation(const NavigationRequest& request) = 0;
  // Whether a page may open a new window on URL.
  virtual bool allow_new_window(const url::Url& url, bool user_gesture) = 0;
  // Whether a test is running: every navigation is then judged at once, none
  // is let through to learn which frame asked.
  virtual bool locked_down() = 0;

  // --- commands and events ---
  // A command call whose caller holds the permission; false when the name is
  // not a command (the web view then answers the call itself).
  virtual bool command(CommandCall& call) = 0;
  // Whether NAME is a command at all.
  virtual bool is_command(std::string_view name) = 0;
  // Whether a request for COMMAND, sent by a frame of ORIGIN (the request's
  // Origin header) in the window WINDOW, may reach the command handler.
  virtual bool origin_may_call(std::string_view window, std::string_view origin, std::string_view command) = 0;
  // Whether that caller holds any grant (it may then read the web view's
  // errors).
  virtual bool origin_holds_any_grant(std::string_view window, std::string_view origin) = 0;
  // Whether the page PAGE shown in WINDOW may receive events.
  virtual bool page_receives_events(std::string_view window, const url::Url& page) = 0;
  // The script that hands one event to a page whose bridge runs.
  virtual std::string event_script(std::string_view event, std::string_view payload_json) = 0;

  // --- assets ---
  // The embedded file at PATH, decoded; nothing when there is none.
  virtual std::optional<Asset> asset(std::string_view path) = 0;
};

}  // namespace kestrova::webview
