#pragma once

// Names for the cases of parameterised tests. Without a name generator,
// gtest numbers the cases and prints each parameter's bytes after the number,
// which CTest then makes part of the test's name.
//
//   INSTANTIATE_TEST_SUITE_P(Table, Suite, testing::Values(...), helpers::name_from(&Case::what));

#include <cctype>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace kestrova::helpers {

// WORDS as a test name: letters and digits kept, every other run of
// characters one '_' ("30-high strip" -> "30_high_strip").
inline std::string case_name(std::string_view words) {
  std::string name;
  for (char c : words) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      name += c;
    else if (!name.empty() && name.back() != '_')
      name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "case" : name;
}

// A name generator that names each case by one of its text fields.
template <typename Case, typename Text>
auto name_from(Text Case::*field) {
  return [field](const testing::TestParamInfo<Case>& info) { return case_name(info.param.*field); };
}

}  // namespace kestrova::helpers
