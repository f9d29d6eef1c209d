// Fuzz target for the command bridge's argument reader. The first byte picks
// one of the sixteen commands, the rest is the body a page posts (any bytes;
// what is not JSON is read as a JSON string, as the shape a page cannot
// otherwise send). The arguments are read for that command and then for
// every other one, and each result is checked against a reading of the same
// JSON made here: the call succeeds exactly when every declared key is
// present, not null and of its type, the values read equal the JSON's, and
// otherwise the error names the command and the first key that fails.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/arguments.h"
#include "app/command_table.h"

namespace {

using kestrova::app::ArgSpec;
using kestrova::app::ArgType;
using kestrova::app::Arguments;
using nlohmann::json;

[[noreturn]] void fail(std::string_view what, std::string_view command, const json& args) {
  std::fprintf(stderr, "fuzz check failed: %.*s (command %.*s)\n  args: %s\n", static_cast<int>(what.size()),
               what.data(), static_cast<int>(command.size()), command.data(),
               args.dump(-1, ' ', true, json::error_handler_t::replace).substr(0, 2000).c_str());
  std::abort();
}

bool fits_int32(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    return i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max();
  }
  return false;
}

// Whether V is a valid value of TYPE, decided independently of the reader.
bool valid(ArgType type, const json& v) {
  switch (type) {
    case ArgType::String: return v.is_string();
    case ArgType::Boolean: return v.is_boolean();
    case ArgType::UInt64: return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    case ArgType::Int32Array:
      if (!v.is_array()) return false;
      for (const auto& item : v)
        if (!fits_int32(item)) return false;
      return true;
  }
  return false;
}

bool same_value(ArgType type, const json& v, const Arguments& read, std::string_view key) {
  switch (type) {
    case ArgType::String: return read.string(key) == v.get<std::string>();
    case ArgType::Boolean: return read.boolean(key) == v.get<bool>();
    case ArgType::UInt64:
      return read.uint64(key) ==
             (v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>()));
    case ArgType::Int32Array: {
      const auto& values = read.int32_array(key);
      if (values.size() != v.size()) return false;
      for (std::size_t i = 0; i < values.size(); ++i) {
        const json& item = v[i];
        const std::int64_t want =
            item.is_number_unsigned() ? static_cast<std::int64_t>(item.get<std::uint64_t>()) : item.get<std::int64_t>();
        if (values[i] != want) return false;
      }
      return true;
    }
  }
  return false;
}

void check(std::string_view command, std::span<const ArgSpec> specs, const json& args) {
  const auto read = kestrova::app::read_arguments(command, specs, args);
  // The first declared key that is missing, null or of another type.
  const ArgSpec* failing = nullptr;
  for (const auto& spec : specs) {
    const auto it = args.is_object() ? args.find(std::string(spec.key)) : args.end();
    if (!args.is_object() || it == args.end() || it->is_null() || !valid(spec.type, *it)) {
      failing = &spec;
      break;
    }
  }
  if (failing == nullptr) {
    if (!read.ok()) fail("valid arguments were refused: " + read.error(), command, args);
    for (const auto& spec : specs) {
      if (!same_value(spec.type, args.at(std::string(spec.key)), *read, spec.key))
        fail("a value read differs from the JSON", command, args);
    }
    return;
  }
  if (read.ok()) fail("invalid arguments were accepted", command, args);
  const std::string prefix =
      "invalid argument `" + std::string(failing->key) + "` for command `" + std::string(command) + "`: ";
  if (!read.error().starts_with(prefix) || read.error().size() == prefix.size())
    fail("the error does not name the first failing key: " + read.error(), command, args);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table = kestrova::app::command_table();
  if (size == 0 || table.empty()) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  json args = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) args = json(std::string(body));

  const auto& chosen = table[data[0] % table.size()];
  check(chosen.name, chosen.args, args);
  for (const auto& spec : table) check(spec.name, spec.args, args);
  return 0;
}
