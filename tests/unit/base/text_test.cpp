#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::text {
namespace {

const std::string fffd(kReplacementCharacter);

TEST(Utf8, DecodesWellFormedAndRefusesIllFormed) {
  struct Case {
    std::string in;
    std::optional<std::u32string> code_points;  // nothing: not well-formed
  } cases[] = {
      {"", U""},
      {"plain", U"plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", U"\u00E9\u20AC\U0001F3B5"},
      {"\xEF\xBF\xBE\xF4\x8F\xBF\xBF", U"\uFFFE\U0010FFFF"},  // noncharacters and the last code point are text
      {"\x80", std::nullopt},                                 // continuation without a lead
      {"\xC0\xAF", std::nullopt},                             // overlong
      {"\xE0\x80\xAF", std::nullopt},                         // overlong
      {"\xED\xA0\x80", std::nullopt},                         // surrogate
      {"\xF4\x90\x80\x80", std::nullopt},                     // above U+10FFFF
      {"\xF5\x80\x80\x80", std::nullopt},                     // no such lead byte
      {"a\xE2\x82", std::nullopt},                            // cut short at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8(c.in), c.code_points) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.code_points.has_value()) << c.in;
  }
}

TEST(Utf8, EachMaximalSubpartOfAnIllFormedSequenceIsOneReplacement) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
      {"\x80", fffd},
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82x", fffd + "x"},                        // truncated, then ASCII
      {"\xF0\x9F\x8E", fffd},                           // truncated at the end
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    std::string appended = "x";
    append_valid_utf8(appended, c.in);
    EXPECT_EQ(appended, "x" + c.out) << c.in;
  }
  // The sequence a reader steps over: the character, or the maximal subpart.
  EXPECT_EQ(next_utf8_sequence("\xE2\x82x").length, 2u);
  EXPECT_FALSE(next_utf8_sequence("\xE2\x82x").code_point);
  EXPECT_EQ(next_utf8_sequence("\xC0\xAF").length, 1u);
  EXPECT_EQ(next_utf8_sequence("\xF0\x9F\x8E\xB5z").length, 4u);
  EXPECT_EQ(next_utf8_sequence("\xF0\x9F\x8E\xB5z").code_point, U'\U0001F3B5');
}

TEST(TrimWhiteSpace, UnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t\r\n x \v\f", "x"},
      {"\u2028\u00a0x y\u205f\u3000", "x y"},
      {"\xC2\x85\u1680\u2000x\u200a\u202f\u2029", "x"},    // NEL, Ogham space mark, the U+2000 block
      {"\u200bx\u200b", "\u200bx\u200b"},                  // zero-width space is not White_Space
      {"\u180ex", "\u180ex"},                              // nor the Mongolian vowel separator
      {"\xff x \xff", "\xff x \xff"},                      // bytes that are not UTF-8 are not white space
      {"\xC0\xA0x\xE0\x80\xA0", "\xC0\xA0x\xE0\x80\xA0"},  // nor an overlong form of a space
      {"x \xE2\x80", "x \xE2\x80"},                        // a cut-off U+2000 is not white space
      {"\xF0\x9F\x8E\xB5 ", "\xF0\x9F\x8E\xB5"},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(AsciiLower, OnlyAsciiLettersChange) {
  EXPECT_EQ(ascii_lower("AbC-Z@[`{09"), "abc-z@[`{09");
  EXPECT_EQ(ascii_lower("\xC3\x89"
                        "DIT \xC3\x80"),
            "\xC3\x89"
            "dit \xC3\x80");  // É and À keep their case
  EXPECT_EQ(ascii_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace kestrova::text
