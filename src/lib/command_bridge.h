#pragma once
// The application's side of the command bridge. The shell has already
// decided that the calling page holds the permission; the bridge picks the
// command, reads its arguments, runs its caller-page check and runs it, on
// the main thread or as a task, settling the call exactly once.

#include <string>

#include <nlohmann/json.hpp>

#include "lib/app_context.h"
#include "lib/command_table.h"
#include "lib/responder.h"
#include "platform/webview/web_view.h"

namespace kestrova {

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the JSON the page sent (an object, normally)
  webview::WebView& web_view;
  Responder responder;
};

// The shell's texts for calls that never reach a command.
std::string not_a_command_error(std::string_view name);
std::string permission_error(std::string_view name);

class CommandBridge {
 public:
  explicit CommandBridge(AppContext& app) : app_(app) {}

  // Called on the main thread. False for a name that is not a command: the
  // call is left untouched for the shell to answer. True otherwise: the call
  // has been taken and is settled, now or later.
  bool handle(CommandCall& call);

 private:
  void run(const CommandSpec& spec, const nlohmann::json& args, webview::WebView& web_view, Responder& responder);
  AppContext& app_;
};

}  // namespace kestrova
