/*
 * Checks how read_arguments turns a command's JSON argument object into typed values, following a
 * list of ArgSpec entries. The table sends a single key, `x`, through different argument types
 * with accepted and refused values. The two tests after it read several keys at once: one checks
 * the values that come back, the other which key an error names. The reading is strict: a string
 * is not taken for a number, nor a number for a boolean, and 1.0 is not an integer.
 */
#include "app/arguments.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

struct ArgCase {
  const char* name;
  ArgType type;
  nlohmann::json value;  // the whole argument object
  bool accepted;
};

class ArgumentReading : public testing::TestWithParam<ArgCase> {};

// On refusal the message must name the command and the key. The key is searched for with its
// backticks, because a bare x could match other text.
TEST_P(ArgumentReading, AcceptsOrNamesCommandAndKey) {
  const auto& c = GetParam();
  const ArgSpec spec[] = {{"x", c.type}};
  auto read = read_arguments("cmd_name", spec, c.value);
  EXPECT_EQ(read.ok(), c.accepted) << c.value.dump();
  if (!read.ok()) {
    EXPECT_NE(read.error().find("cmd_name"), std::string::npos) << read.error();
    EXPECT_NE(read.error().find("`x`"), std::string::npos) << read.error();
  }
}

// This is 2^64 - 1, the largest value a UInt64 argument can hold; one more, as in ts_above_max, is
// refused.
const nlohmann::json kMaxU64 = nlohmann::json::parse("18446744073709551615");

// The two zero cases differ in storage: nlohmann::json keeps a parsed 0 as unsigned but one built
// from std::int64_t as signed, and both must be accepted. For arrays, 2147483648 is one above the
// 32-bit maximum, and a single bad item refuses the whole array, while an empty array is fine.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentReading,
    testing::Values(
        ArgCase{"string", ArgType::String, {{"x", "a"}}, true},
        ArgCase{"empty_string", ArgType::String, {{"x", ""}}, true},
        ArgCase{"string_missing", ArgType::String, nlohmann::json::object(), false},
        ArgCase{"string_null", ArgType::String, {{"x", nullptr}}, false},
        ArgCase{"string_number", ArgType::String, {{"x", 1}}, false},
        ArgCase{"key_case_differs", ArgType::String, {{"X", "a"}}, false},
        ArgCase{"not_an_object", ArgType::String, nlohmann::json::array({"a"}), false},
        ArgCase{"ts_zero_unsigned", ArgType::UInt64, nlohmann::json::parse(R"({"x":0})"), true},
        ArgCase{"ts_zero_signed", ArgType::UInt64, {{"x", static_cast<std::int64_t>(0)}}, true},
        ArgCase{"ts_max", ArgType::UInt64, {{"x", kMaxU64}}, true},
        ArgCase{"ts_above_max", ArgType::UInt64, nlohmann::json::parse(R"({"x":18446744073709551616})"), false},
        ArgCase{"ts_minus_one", ArgType::UInt64, nlohmann::json::parse(R"({"x":-1})"), false},
        ArgCase{"ts_fraction", ArgType::UInt64, nlohmann::json::parse(R"({"x":1.5})"), false},
        ArgCase{"ts_whole_float", ArgType::UInt64, nlohmann::json::parse(R"({"x":1.0})"), false},
        ArgCase{"ts_string", ArgType::UInt64, {{"x", "1"}}, false},
        ArgCase{"bool_true", ArgType::Boolean, {{"x", true}}, true},
        ArgCase{"bool_number", ArgType::Boolean, {{"x", 1}}, false},
        ArgCase{"pids_bounds", ArgType::Int32Array, nlohmann::json::parse(R"({"x":[-2147483648,0,2147483647]})"), true},
        ArgCase{"pids_empty", ArgType::Int32Array, nlohmann::json::parse(R"({"x":[]})"), true},
        ArgCase{"pids_above", ArgType::Int32Array, nlohmann::json::parse(R"({"x":[2147483648]})"), false},
        ArgCase{"pids_below", ArgType::Int32Array, nlohmann::json::parse(R"({"x":[-2147483649]})"), false},
        ArgCase{"pids_float", ArgType::Int32Array, nlohmann::json::parse(R"({"x":[1.5]})"), false},
        ArgCase{"pids_null_item", ArgType::Int32Array, nlohmann::json::parse(R"({"x":[null]})"), false},
        ArgCase{"pids_not_array", ArgType::Int32Array, nlohmann::json::parse(R"({"x":5})"), false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The largest ts would become 2^64 if it passed through a double, so this also shows that it stays
// an integer. The undeclared key `extra` is ignored.
TEST(ArgumentReading, ValuesComeBackTyped) {
  const ArgSpec specs[] = {{"ts", ArgType::UInt64}, {"pids", ArgType::Int32Array}, {"force", ArgType::Boolean}};
  auto read = read_arguments(
      "c", specs, nlohmann::json::parse(R"({"ts":18446744073709551615,"pids":[-5,7],"force":false,"extra":1})"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read->uint64("ts"), 18446744073709551615ULL);
  EXPECT_EQ(read->int32_array("pids"), (std::vector<std::int32_t>{-5, 7}));
  EXPECT_FALSE(read->boolean("force"));
}

// Both keys are wrong here, `pids` missing and `force` a string. The error names `pids` because it
// comes first in specs.
TEST(ArgumentReading, FirstFailingKeyInDeclaredOrderIsReported) {
  const ArgSpec specs[] = {{"pids", ArgType::Int32Array}, {"force", ArgType::Boolean}};
  auto read = read_arguments("close_apps", specs, nlohmann::json::parse(R"({"force":"yes"})"));
  ASSERT_FALSE(read.ok());
  EXPECT_NE(read.error().find("`pids`"), std::string::npos) << read.error();
}

}  // namespace
}  // namespace kestrova::app
