#pragma once
// The application's side of the command bridge. The shell has already
// decided that the calling page holds the permission; the bridge picks the
// command, reads its arguments, runs its caller-page check and runs it, on
// the main thread or as a task, settling the call exactly once.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/command_table.h"
#include "ports/webview/command_call.h"
#include "ports/webview/web_view.h"

namespace kestrova::app {

class CommandBridge {
 public:
  explicit CommandBridge(AppContext& app) : app_(app) {}

  // Called on the main thread. False for a name that is not a command: the
  // call is left untouched for the web view to answer. True otherwise: the call
  // has been taken and is settled, now or later.
  bool handle(webview::CommandCall& call);

 private:
  void run(const CommandSpec& spec, const nlohmann::json& args, const Result<url::Url>& caller_url,
           std::uint64_t page_loads_at_call, webview::WebView& web_view, webview::Responder& responder);
  AppContext& app_;
};

}  // namespace kestrova::app
