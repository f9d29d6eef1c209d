#pragma once
// What the web view shows and whom it lets through, given to it by the program
// when it starts: the application's names, the first page, the embedded
// assets, the scripts every page of the main window gets, and the grants
// that decide which callers reach the commands and which pages get events.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace kestrova::webview {

struct Asset {
  std::string mime_type;
  std::string body;
  std::string content_security_policy;
};

struct ShellContent {
  std::string application_id;  // the single-instance name on the session bus
  std::string product_name;    // window title and application menu
  std::string main_window;     // the label of the one window with the bridge
  std::string start_url;       // the first page of that window
  std::string asset_scheme;    // the scheme the embedded assets are served on
  // Injected at document start into the top frame of every page of the main
  // window, in order. (The engine may run them in the windows pages open as
  // well; each script decides for itself which pages it acts on.)
  std::vector<std::string> page_scripts;

  // The embedded file at PATH, decoded; nothing when there is none.
  std::function<std::optional<Asset>(std::string_view path)> asset;
  // The script that hands one event to a page whose bridge runs.
  std::function<std::string(std::string_view event, std::string_view payload_json)> event_script;
  // Whether NAME is a command at all.
  std::function<bool(std::string_view name)> is_command;
  // Whether a request for COMMAND, sent by a frame of ORIGIN (the request's
  // Origin header) in the window WINDOW, may reach the command handler.
  std::function<bool(std::string_view window, std::string_view origin, std::string_view command)> origin_may_call;
  // Whether that caller holds any grant (it may then read the web view's errors).
  std::function<bool(std::string_view window, std::string_view origin)> origin_holds_any_grant;
  // Whether the page PAGE shown in WINDOW may receive events.
  std::function<bool(std::string_view window, const url::Url& page)> page_receives_events;
};

}  // namespace kestrova::webview
