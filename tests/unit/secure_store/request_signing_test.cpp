#include "secure_store/request_signing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "secure_store/hmac_sha256.h"

namespace kestrova::secure_store {
namespace {

std::vector<unsigned char> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
std::vector<unsigned char> filled(unsigned char b, std::size_t n) { return std::vector<unsigned char>(n, b); }

TEST(HmacSha256, Rfc4231TestVectors) {
  std::vector<unsigned char> counting_key;
  for (unsigned char b = 1; b <= 25; ++b) counting_key.push_back(b);
  const std::string cd50(50, '\xcd');
  const std::string dd50(50, '\xdd');
  struct Case {
    int number;
    std::vector<unsigned char> key;
    std::string data;
    std::string mac;  // case 5 is truncated to 128 bits
  };
  const std::vector<Case> cases = {
      {1, filled(0x0b, 20), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {2, bytes_of("Jefe"), "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {3, filled(0xaa, 20), dd50, "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {4, counting_key, cd50, "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {5, filled(0x0c, 20), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
      {6, filled(0xaa, 131), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {7, filled(0xaa, 131),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const auto digest = hmac_sha256(c.key, c.data);
    ASSERT_TRUE(digest) << c.number;
    EXPECT_EQ(lower_hex(*digest).substr(0, c.mac.size()), c.mac) << "test case " << c.number;
  }
}

TEST(SignatureRequestRules, FirstBrokenRuleDecides) {
  const std::string ok_nonce = "0123456789abcdef";
  struct Case {
    std::string method, path, nonce;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"get", "/", ok_nonce, ""},
      {"PATCH", "/api/x", ok_nonce, ""},
      {"ABCDEFGHIJ", "/", ok_nonce, ""},
      {"ABCDEFGHIJK", "/", ok_nonce, "invalid method"},
      {"", "/", ok_nonce, "invalid method"},
      {"GE-T", "/", ok_nonce, "invalid method"},
      {"G\xC3\x89T", "/", ok_nonce, "invalid method"},
      {"GET", "/a?b=1", ok_nonce, "invalid path"},
      {"GET", "/a#frag", ok_nonce, "invalid path"},
      {"GET", "api/x", ok_nonce, "invalid path"},
      {"GET", "", ok_nonce, "invalid path"},
      {"GET", "/" + std::string(2047, 'a'), ok_nonce, ""},
      {"GET", "/" + std::string(2048, 'a'), ok_nonce, "invalid path"},
      {"GET", "/a b", ok_nonce, ""},
      {"GET", "/caf\xC3\xA9", ok_nonce, ""},
      {"GET", std::string("/a\0b", 4), ok_nonce, "invalid path"},
      {"GET", "/a\tb", ok_nonce, "invalid path"},
      {"GET", "/a\x7f", ok_nonce, "invalid path"},
      {"GET", "/a\xC2\x80", ok_nonce, "invalid path"},  // U+0080
      {"GET", "/a\xC2\x9F", ok_nonce, "invalid path"},  // U+009F
      {"GET", "/a\xC2\xA0", ok_nonce, ""},              // U+00A0
      {"GET", "/a\xC3", ok_nonce, "invalid path"},      // not UTF-8
      {"GET", "/", "01234567", ""},
      {"GET", "/", std::string(64, 'f'), ""},
      {"GET", "/", "0123456", "invalid nonce"},
      {"GET", "/", std::string(65, 'f'), "invalid nonce"},
      {"GET", "/", "0123456789ABCDEF", "invalid nonce"},
      {"GET", "/", "0123456789abcdeg", "invalid nonce"},
      {"GET-", "nope", "XYZ", "invalid method"},
      {"GET", "nope", "XYZ", "invalid path"},
  };
  for (const auto& c : cases) {
    const SignatureRequest request{c.method, c.path, 1, c.nonce};
    const auto checked = check_signature_request(request);
    const auto signed_ = sign_request(request);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.ok()) << c.method << " " << c.path << " " << c.nonce;
      EXPECT_TRUE(signed_.ok());
    } else {
      EXPECT_EQ(checked.ok() ? "" : checked.error(), c.error) << c.method << " " << c.path << " " << c.nonce;
      EXPECT_EQ(signed_.ok() ? "" : signed_.error(), c.error);
    }
  }
}

TEST(CanonicalMessage, FiveLinesWithUpperCaseMethod) {
  EXPECT_EQ(canonical_message({"post", "/api/x", 42, "0123456789abcdef"}),
            "KV-SB1\n42\n0123456789abcdef\nPOST\n/api/x");
  EXPECT_EQ(canonical_message({"GET", "/caf\xC3\xA9 x", 0, "abcdef01"}), "KV-SB1\n0\nabcdef01\nGET\n/caf\xC3\xA9 x");
  EXPECT_EQ(canonical_message({"GET", "/", 18446744073709551615ULL, "abcdef01"}),
            "KV-SB1\n18446744073709551615\nabcdef01\nGET\n/");
}

TEST(SignRequest, StableAndSensitiveToEveryInputButMethodCase) {
  const SignatureRequest base{"get", "/api/x", 42, "0123456789abcdef"};
  const std::string signature = *sign_request(base);
  EXPECT_EQ(signature.size(), 64u);
  EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(*sign_request(base), signature);
  EXPECT_EQ(*sign_request({"GET", "/api/x", 42, "0123456789abcdef"}), signature);
  EXPECT_EQ(secure_sign(base)->dump(), "\"" + signature + "\"");

  const std::vector<SignatureRequest> changed = {
      {"PUT", "/api/x", 42, "0123456789abcdef"},
      {"get", "/api/y", 42, "0123456789abcdef"},
      {"get", "/api/x", 43, "0123456789abcdef"},
      {"get", "/api/x", 42, "0123456789abcdee"},
  };
  for (const auto& request : changed) {
    EXPECT_NE(*sign_request(request), signature) << canonical_message(request);
  }
}

// The signature computed by a separate program with the key read from the
// file configure generated, so neither the shares nor our HMAC are trusted.
TEST(SignRequest, MatchesOpensslCommandLineWithTheDevelopmentKey) {
  if (!build_settings::signing_key_is_development()) GTEST_SKIP() << "built with a release key file";
  std::ifstream key_file(KESTROVA_BINARY_DIR "/dev-signing-key.hex");
  ASSERT_TRUE(key_file) << "no development key file";
  std::string hex_key;
  key_file >> hex_key;
  ASSERT_EQ(hex_key.size(), 128u);

  const SignatureRequest request{"post", "/api/caf\xC3\xA9 x", 1700000000123ULL, "00ff00ff00ff00ff"};
  char message_path[] = "/tmp/kestrova-sign-XXXXXX";
  const int fd = mkstemp(message_path);
  ASSERT_GE(fd, 0);
  // The five lines written out by hand, not by the code under test.
  const std::string message = "KV-SB1\n1700000000123\n00ff00ff00ff00ff\nPOST\n/api/caf\xC3\xA9 x";
  ASSERT_EQ(write(fd, message.data(), message.size()), static_cast<ssize_t>(message.size()));
  close(fd);

  const std::string command =
      "openssl dgst -sha256 -mac HMAC -macopt hexkey:" + hex_key + " -r " + message_path + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[256] = {};
  std::string output;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);
  unlink(message_path);

  EXPECT_EQ(output.substr(0, 64), *sign_request(request)) << output;
}

}  // namespace
}  // namespace kestrova::secure_store
