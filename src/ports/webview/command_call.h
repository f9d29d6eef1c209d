#pragma once
// A page's call of a command as the web view hands it to the program: the
// name, the JSON arguments, the web view it came from, and the responder that
// settles it exactly once, with a JSON value or with an error string. A
// responder dropped without an answer settles the call with an error, so a
// page never waits forever.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "ports/webview/web_view.h"
#include "url/url.h"

namespace kestrova::webview {

// What goes back to the page: compact JSON of the value, or a JSON string
// holding the error text.
struct CommandAnswer {
  bool ok = false;
  std::string json;
};

// Compact JSON; invalid UTF-8 in texts is replaced rather than thrown on.
std::string compact_json(const nlohmann::ordered_json& value);
CommandAnswer answer_value(const nlohmann::ordered_json& value);
CommandAnswer answer_error(std::string_view text);

class Responder {
 public:
  using Finish = std::function<void(CommandAnswer)>;

  explicit Responder(Finish finish) : finish_(std::move(finish)) {}
  Responder(Responder&& other) noexcept : finish_(std::move(other.finish_)) { other.finish_ = nullptr; }
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(const nlohmann::ordered_json& value) { settle(answer_value(value)); }
  void reject(std::string_view text) { settle(answer_error(text)); }
  void settle(const Result<nlohmann::ordered_json>& result) {
    settle(result.ok() ? answer_value(*result) : answer_error(result.error()));
  }
  bool settled() const { return !finish_; }

 private:
  void settle(CommandAnswer answer);
  Finish finish_;
};

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the JSON the page sent (an object, normally)
  WebView& web_view;
  // The page the call came from, read when the call arrived (on the main
  // thread), or why it could not be read.
  Result<url::Url> page_url;
  Responder responder;
};

// The web view's texts for calls that never reach a command.
std::string not_a_command_error(std::string_view name);
std::string permission_error(std::string_view name);

}  // namespace kestrova::webview
