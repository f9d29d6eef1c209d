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
      {"kestrova:/a\xc2\x85" "b", std::nullopt},
      {"kestrova:/a\xc2\x9f", std::nullopt},
      {"kestrova:/a%09b", "/a%09b"},
      {"kestrova:/caf\xc3\xa9", "/caf\xc3\xa9"},
      {"kestrova:" + long_path + "a", "/" + std::string(2047, 'a')},     // 2048 bytes
      {"kestrova:" + long_path + "a/", std::nullopt},                    // 2049 before its final slash goes
      {"kestrova:" + long_path + "aa", std::nullopt},                    // 2049 bytes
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

TEST(IsAuthCallback, Table) {
  const struct {
    const char* path;
    bool callback;
  } cases[] = {
      {"/auth/callback?code=x", true},
      {"/auth/callback?a=1&error=y", true},
      {"/auth/callback?code=", true},
      {"/auth/callback?codex=1", false},
      {"/auth/callback", false},
      {"/auth/callback?", false},
      {"/Auth/callback?code=x", false},
      {"/auth/callback/?code=x", false},
      {"/auth/callback?a=code=1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_auth_callback(c.path), c.callback) << c.path;
}

}  // namespace
}  // namespace kestrova::shell
