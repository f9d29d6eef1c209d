/*
 * Turns a command's outcome into JSON text and passes it to the page's callback. Resolving,
 * rejecting and destruction all end in settle, where an empty finish_ marks a call already
 * answered.
 */
#include "ports/webview/command_call.h"

namespace kestrova::webview {

std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CommandAnswer answer_value(const nlohmann::ordered_json& value) { return {true, compact_json(value)}; }

CommandAnswer answer_error(std::string_view text) {
  return {false, compact_json(nlohmann::ordered_json(std::string(text)))};
}

Responder::~Responder() {
  if (finish_) settle(answer_error("the command ended without an answer"));
}

void Responder::settle(CommandAnswer answer) {
  if (!finish_) return;  // already settled
  // Emptied before the call, so a finish that re-enters settle returns early; a moved-from
  // std::function is not guaranteed empty, hence the explicit null.
  auto finish = std::move(finish_);
  finish_ = nullptr;
  try {
    finish(std::move(answer));
  } catch (...) {
    // The transport could not deliver; the call is settled all the same.
  }
}

std::string not_a_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

std::string permission_error(std::string_view name) {
  return "command " + std::string(name) + " is not allowed for this page";
}

}  // namespace kestrova::webview
