#pragma once
// A page's call of a command as the web view hands it to the program: the name,
// the JSON arguments, the web view it came from and the responder that
// settles it.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "ports/webview/responder.h"
#include "ports/webview/web_view.h"
#include "url/url.h"

namespace kestrova {

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the JSON the page sent (an object, normally)
  webview::WebView& web_view;
  // The page the call came from, read when the call arrived (on the main
  // thread), or why it could not be read.
  Result<url::Url> page_url;
  Responder responder;
};

// The web view's texts for calls that never reach a command.
std::string not_a_command_error(std::string_view name);
std::string permission_error(std::string_view name);

}  // namespace kestrova
