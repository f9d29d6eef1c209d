#pragma once
// The sixteen commands pages may call, in registration order: their argument
// keys and types, where they run, which caller-page check they make, and the
// handler that does the work.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/arguments.h"
#include "base/result.h"
#include "ports/webview/web_view.h"
#include "ports/webview/window.h"
#include "url/url.h"

namespace kestrova::app {

enum class RunsOn {
  MainThread,  // inside the call, on the main thread
  Task,        // as a task of the command runtime
};

enum class CallerCheck {
  None,     // no check: the permission grant alone decides
  Check,    // check_caller_page on the web view's current URL
  PageUrl,  // caller_page_url; the handler gets the URL in page_url
};

// Everything a handler may use. The references outlive the call.
struct CommandContext {
  std::string_view command;
  const Arguments& args;
  webview::WebView& web_view;
  webview::Window& window;
  AppContext& app;
  // The calling page's URL, for commands whose check is CallerCheck::PageUrl.
  std::optional<url::Url> page_url;
  // How many page loads had started when the call arrived, read then on the
  // main thread: a task that starts later still knows whether the page that
  // asked has been replaced in the meantime.
  std::uint64_t page_loads_at_call = 0;
};

using CommandHandler = std::function<Result<nlohmann::ordered_json>(CommandContext&)>;

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  RunsOn runs_on;
  CallerCheck check;
  CommandHandler handler;
};

std::span<const CommandSpec> command_table();
// The entry whose name equals NAME byte for byte, or nullptr.
const CommandSpec* find_command(std::string_view name);

}  // namespace kestrova::app
