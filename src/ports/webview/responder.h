#pragma once
// Settles one page call exactly once: with a JSON value, or with an error
// string. A responder dropped without an answer settles the call with an
// error, so a page never waits forever.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrova {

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

}  // namespace kestrova
