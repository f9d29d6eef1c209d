#pragma once
// Reading a command's arguments from the JSON object a page sent. Every key a
// command declares is required, none may be null, and each must have its
// declared JSON type; otherwise the call fails with a text naming the command
// and the key.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrova::app {

enum class ArgType {
  String,      // a JSON string
  UInt64,      // an integer from 0 to 2^64-1 (no sign, no fraction)
  Int32Array,  // an array of integers within the signed 32-bit range
  Boolean,     // true or false
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

using ArgValue = std::variant<std::string, std::uint64_t, std::vector<std::int32_t>, bool>;

class Arguments {
 public:
  Arguments() = default;
  explicit Arguments(std::vector<std::pair<std::string_view, ArgValue>> values) : values_(std::move(values)) {}

  // Accessors for keys the command declared (read_arguments checked them);
  // asking for an undeclared key or the wrong type throws std::logic_error.
  const std::string& string(std::string_view key) const;
  std::uint64_t uint64(std::string_view key) const;
  const std::vector<std::int32_t>& int32_array(std::string_view key) const;
  bool boolean(std::string_view key) const;

 private:
  const ArgValue& find(std::string_view key) const;
  std::vector<std::pair<std::string_view, ArgValue>> values_;
};

// The argument error text for KEY of COMMAND.
std::string argument_error(std::string_view command, std::string_view key, std::string_view reason);

// Reads SPECS, in order, from ARGS (a JSON object; anything else counts as an
// object without keys). The first failing key gives the error.
Result<Arguments> read_arguments(std::string_view command, std::span<const ArgSpec> specs, const nlohmann::json& args);

}  // namespace kestrova::app
