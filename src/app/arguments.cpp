/*
 * Turns a page's JSON arguments into typed values that a handler looks up by key. read_arguments
 * walks the declared specs in order, converts each value with read_value and stops at the first
 * failure, so a handler sees either a complete set or none. Keys that no spec declares are
 * ignored. The lookups afterwards expect the same key and type as the spec, and a key that was not
 * declared throws.
 */
#include "app/arguments.h"

#include <limits>
#include <stdexcept>

namespace kestrova::app {

namespace {

const char* type_name(ArgType type) {
  switch (type) {
    case ArgType::String: return "a string";
    case ArgType::UInt64: return "an integer from 0 to 18446744073709551615";
    case ArgType::Int32Array: return "an array of 32-bit integers";
    case ArgType::Boolean: return "a boolean";
  }
  return "a value";
}

// An integer within [min, max]; floats never qualify, even whole ones.
bool read_integer(const nlohmann::json& v, std::int64_t min, std::uint64_t max, std::uint64_t& magnitude,
                  bool& negative) {
  // Tested first because is_number_integer is also true for unsigned values, and reading one above
  // 2^63-1 as a signed number would change it.
  if (v.is_number_unsigned()) {
    magnitude = v.get<std::uint64_t>();
    negative = false;
    return magnitude <= max;
  }
  if (v.is_number_integer()) {
    std::int64_t i = v.get<std::int64_t>();
    if (i < min) return false;
    negative = i < 0;
    // Negating the smallest 64-bit integer would overflow, so one is added before the negation and
    // again after it: -5 becomes -4, then 4, then 5.
    magnitude = negative ? static_cast<std::uint64_t>(-(i + 1)) + 1 : static_cast<std::uint64_t>(i);
    return negative || magnitude <= max;
  }
  return false;
}

// A mismatch breaks out of the switch to the shared error at the end, so 1.5 for a UInt64 key
// gives "expected an integer from 0 to 18446744073709551615".
Result<ArgValue> read_value(ArgType type, const nlohmann::json& v) {
  switch (type) {
    case ArgType::String:
      if (v.is_string()) return ArgValue(v.get<std::string>());
      break;
    case ArgType::Boolean:
      if (v.is_boolean()) return ArgValue(v.get<bool>());
      break;
    case ArgType::UInt64: {
      std::uint64_t m = 0;
      bool neg = false;
      if (read_integer(v, 0, std::numeric_limits<std::uint64_t>::max(), m, neg)) return ArgValue(m);
      break;
    }
    case ArgType::Int32Array: {
      if (!v.is_array()) break;
      std::vector<std::int32_t> out;
      out.reserve(v.size());
      for (const auto& item : v) {
        std::uint64_t m = 0;
        bool neg = false;
        if (!read_integer(item, std::numeric_limits<std::int32_t>::min(),
                          static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()), m, neg))
          return error(std::string("expected ") + type_name(type));
        // Widened to 64 bits before the sign is put back: the magnitude 2147483648 does not fit a
        // signed 32-bit integer, but -2147483648 does.
        out.push_back(neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(m)) : static_cast<std::int32_t>(m));
      }
      return ArgValue(std::move(out));
    }
  }
  return error(std::string("expected ") + type_name(type));
}

}  // namespace

std::string argument_error(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid argument `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Result<Arguments> read_arguments(std::string_view command, std::span<const ArgSpec> specs, const nlohmann::json& args) {
  std::vector<std::pair<std::string_view, ArgValue>> values;
  for (const auto& spec : specs) {
    auto it = args.is_object() ? args.find(std::string(spec.key)) : args.end();
    if (!args.is_object() || it == args.end()) return error(argument_error(command, spec.key, "missing required key"));
    if (it->is_null()) return error(argument_error(command, spec.key, "null is not allowed"));
    auto value = read_value(spec.type, *it);
    if (!value) return error(argument_error(command, spec.key, value.error()));
    // The stored key is a view of the spec's text, not a copy, so that text must outlive the
    // Arguments.
    values.emplace_back(spec.key, std::move(*value));
  }
  return Arguments(std::move(values));
}

const ArgValue& Arguments::find(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return v;
  throw std::logic_error("undeclared argument " + std::string(key));
}

const std::string& Arguments::string(std::string_view key) const { return std::get<std::string>(find(key)); }
std::uint64_t Arguments::uint64(std::string_view key) const { return std::get<std::uint64_t>(find(key)); }
const std::vector<std::int32_t>& Arguments::int32_array(std::string_view key) const {
  return std::get<std::vector<std::int32_t>>(find(key));
}
bool Arguments::boolean(std::string_view key) const { return std::get<bool>(find(key)); }

}  // namespace kestrova::app
