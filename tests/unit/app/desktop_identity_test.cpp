/*
 * Checks the script that publishes the application's identity to a page, together with the two
 * helpers behind its fields: the quoting of a string as a JavaScript literal and the parsing of
 * the build number.
 */
#include "app/desktop_identity.h"

#include <gtest/gtest.h>

namespace kestrova::app {
namespace {

// The NUL case gives its length, 3, because a plain literal would end at the NUL. The bytes C2 85
// are one character, U+0085, and so give one escape, while other non-ASCII text stays as it is.
TEST(JsStringLiteral, EscapesQuotesBackslashesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://app.kestrova.com", R"("https://app.kestrova.com")"},
      {"a\"b", R"("a\"b")"},
      {"a\\b", R"("a\\b")"},
      {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\x01\x1f\x7f", R"("\u0001\u001f\u007f")"},
      {"\xc2\x85", R"("\u0085")"},                           // C1 control
      {"\xc3\xa9\xe2\x80\xa8", "\"\xc3\xa9\xe2\x80\xa8\""},  // é and U+2028 kept
      {"'", R"("'")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(js_string_literal(in), out) << in;
}

// Anything unreadable gives 0, including 4294967296, one above the 32-bit maximum. Surrounding
// blanks and a single plus sign are accepted, as are leading zeros: 00012 is 12.
TEST(BuildNumber, ParsesTrimmedUnsigned32BitDecimal) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1", 1},          {" 7 ", 7},    {"+7", 7},
      {"\t+7\n", 7},     {"", 0},       {"-", 0},
      {"+", 0},          {"-7", 0},     {"7a", 0},
      {"7 7", 0},        {"++7", 0},    {"4294967295", 4294967295u},
      {"4294967296", 0}, {"00012", 12}, {"99999999999999999999", 0},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(parse_build_number(in), out) << '"' << in << '"';
}

// The quote inside the site address must arrive escaped, or it would end the string literal early.
TEST(DesktopIdentityScript, HasTheExactShape) {
  EXPECT_EQ(desktop_identity_script("https://x.test/a\"b", 7),
            "Object.defineProperty(window, '__KESTROVA_DESKTOP__', { value: Object.freeze({ site: "
            "\"https://x.test/a\\\"b\", version: \"1.0.0\", build: 7, os: \"linux\" }) });");
}

// Without arguments the script uses the values built into the program; the comma after 1 keeps a
// build such as 10 from matching.
TEST(DesktopIdentityScript, ThisBuildPublishesTheSiteAndBuildNumber) {
  std::string script = desktop_identity_script();
  EXPECT_NE(script.find("site: \"https://app.kestrova.com\""), std::string::npos) << script;
  EXPECT_NE(script.find("build: 1,"), std::string::npos) << script;
}

}  // namespace
}  // namespace kestrova::app
