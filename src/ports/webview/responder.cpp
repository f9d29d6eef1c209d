#include "ports/webview/responder.h"

namespace kestrova {

std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

CommandAnswer answer_value(const nlohmann::ordered_json& value) { return {true, compact_json(value)}; }

CommandAnswer answer_error(std::string_view text) { return {false, compact_json(nlohmann::ordered_json(std::string(text)))}; }

Responder::~Responder() {
  if (finish_) settle(answer_error("the command ended without an answer"));
}

void Responder::settle(CommandAnswer answer) {
  if (!finish_) return;  // already settled
  auto finish = std::move(finish_);
  finish_ = nullptr;
  try {
    finish(std::move(answer));
  } catch (...) {
    // The transport could not deliver; the call is settled all the same.
  }
}

}  // namespace kestrova
