#include <gtest/gtest.h>

#include "shell/deep_link_parse.h"

namespace kestrova::shell {
namespace {

TEST(ParseDeepLink, Table) {
  const std::string long_path = "/" + std::string(2046, 'a');  // 2047 bytes
  const struct {
    std::string link;
    std::optional<std::string> path;
  } cases[] = {
      {"kestrova://tests/7", "/tests/7"},
      {"KESTROVA:tests/7/", "/tests/7"},
      {"Kestrova:/tests/7", "/tests/7"},
      {"  kestrova:/a?x=1#frag \n", "/a?x=1#frag"},
      {"kestrova:", "/"},
      {"kestrova:///", "/"},
      {"https://app.kestrova.com", "/"},
      {"https://app.kestrova.com/tests/7?x=1#frag", "/tests/7?x=1"},
      {"https://app.kestrova.com/tests/7?", "/tests/7?"},
      {"https://APP.kestrova.com:443//x/", "/x"},
      {"https://other.example/tests/7", std::nullopt},
      {"http://app.kestrova.com/tests/7", std::nullopt},
      {"not a url", std::nullopt},
      {"kestrova:/a\tb", std::nullopt},
      {"kestrova:/a\x7f", std::nullopt},
      {"kestrova:/a\xc2\x85"
       "b",
       std::nullopt},
      {"kestrova:/a\xc2\x9f", std::nullopt},
      {"kestrova:/a%09b", "/a%09b"},
      {"kestrova:/caf\xc3\xa9", "/caf\xc3\xa9"},
      {"kestrova:" + long_path + "a", "/" + std::string(2047, 'a')},  // 2048 bytes
      {"kestrova:" + long_path + "a/", std::nullopt},                 // 2049 before its final slash goes
      {"kestrova:" + long_path + "aa", std::nullopt},                 // 2049 bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_deep_link(c.link), c.path) << c.link.substr(0, 60);
  }
}

TEST(ParseDeepLink, CanonicalFormParsesBackToItsPath) {
  for (std::string path : {"/", "/tests/7", "/a?b=1#c"}) {
    EXPECT_EQ(parse_deep_link(std::string(kDeepLinkPrefix) + path), path);
  }
}

// Links whose stored form used to read back as another path: a final slash
// left after the one that was dropped, white space kept only because a slash
// followed it.
TEST(ParseDeepLink, StoredFormOfAnAttackLinkReadsBackUnchanged) {
  const struct {
    std::string link;
    std::string path;
  } cases[] = {
      {"kestrova:a//", "/a"},
      {"kestrova:/a///", "/a"},
      {"kestrova:a/ /", "/a/%20"},
      {"kestrova:a\xc2\xa0/", "/a%C2%A0"},
      {"kestrova:a\xe2\x80\x80\xe3\x80\x80//", "/a%E2%80%80%E3%80%80"},
      {"kestrova:/a?x=\xe2\x80\xa8/", "/a?x=%E2%80%A8"},
      {"kestrova:/\xe2\x80\x89/", "/%E2%80%89"},
      {"https://app.kestrova.com/a//", "/a"},
  };
  for (const auto& c : cases) {
    const auto path = parse_deep_link(c.link);
    ASSERT_EQ(path, c.path) << c.link;
    EXPECT_EQ(parse_deep_link(std::string(kDeepLinkPrefix) + *path), path) << c.link;
  }
  // Encoding happens after the length check and may not push the stored form
  // over the limit: such a link is refused instead of stored unreadable.
  EXPECT_EQ(parse_deep_link("kestrova:/" + std::string(2040, 'a') + "\xc2\xa0\xc2\xa0/"), std::nullopt);
}

TEST(IsAuthCallback, Table) {
  const struct {
    const char* path;
    bool callback;
  } cases[] = {
      {"/auth/callback?code=x", true},    {"/auth/callback?a=1&error=y", true},
      {"/auth/callback?code=", true},     {"/auth/callback?codex=1", false},
      {"/auth/callback", false},          {"/auth/callback?", false},
      {"/Auth/callback?code=x", false},   {"/auth/callback/?code=x", false},
      {"/auth/callback?a=code=1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_auth_callback(c.path), c.callback) << c.path;
}

}  // namespace
}  // namespace kestrova::shell
