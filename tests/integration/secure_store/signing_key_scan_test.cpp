// The built programs must not hold the signing key as such: only its two
// shares are compiled in, and the key exists only while a signature is made.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "config/build_settings.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string key_bytes() {
  std::ifstream in(KESTROVA_SIGNING_KEY_PATH);
  std::string hex;
  in >> hex;
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// SHARES_ARE_OURS: PROGRAM was linked from the same configure run as this test,
// so its first share must be found (proof that the scan sees embedded data).
void expect_no_key_in(const std::string& program, bool shares_are_ours) {
  const std::string image = read_all(program);
  ASSERT_GT(image.size(), 0u) << program;
  const std::string key = key_bytes();
  ASSERT_EQ(key.size(), 64u);
  std::ifstream hex_in(KESTROVA_SIGNING_KEY_PATH);
  std::string hex;
  hex_in >> hex;

  if (shares_are_ours) {
    const auto share = kestrova::build_settings::signing_key_share_a();
    EXPECT_NE(image.find(std::string(share.begin(), share.end())), std::string::npos) << program;
  }

  EXPECT_EQ(image.find(key), std::string::npos) << "the key's bytes are in " << program;
  EXPECT_EQ(image.find(hex), std::string::npos) << "the key's hex text is in " << program;
  EXPECT_EQ(image.find(upper(hex)), std::string::npos) << "the key's hex text is in " << program;
}

TEST(SigningKeyScan, TestProgramLinkedWithTheSettingsHoldsNoKey) {
  std::string self(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
  ASSERT_GT(n, 0);
  self.resize(static_cast<std::size_t>(n));
  expect_no_key_in(self, true);
}

TEST(SigningKeyScan, ApplicationHoldsNoKey) {
  const std::string app = KESTROVA_APP_PATH;
  if (app.empty() || !std::ifstream(app)) GTEST_SKIP() << "the application is not built yet";
  // Each configure draws new shares, so the application's may differ from ours.
  expect_no_key_in(app, false);
}

}  // namespace
