/*
 * Checks the content security policy header and the assets packed into the program. The packed
 * copies are decoded and compared with the files in the source tree, so a stale or damaged pack
 * fails, and the script hash listed for the start page is recomputed from the source script.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>

#include "config/app_config.h"
#include "config/assets.h"

namespace kestrova::config {
namespace {

TEST(ContentSecurityPolicy, HeaderCarriesScriptHashes) {
  // The hash brings its own single quotes; it is placed after 'self' in script-src as it stands.
  const std::vector<std::string> hashes{"'sha256-abc'"};
  EXPECT_EQ(content_security_policy_header(hashes),
            "connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* http://127.0.0.1:*; "
            "default-src 'self'; font-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-abc'; "
            "style-src 'self' 'unsafe-inline'");
}

std::string read_source_asset(const std::string& name) {
  // Binary mode keeps line endings as they are, since the comparison and the hash need the exact
  // bytes.
  std::ifstream in(std::string(KESTROVA_SOURCE_DIR) + "/assets/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Assets, DecodeToTheSourceFiles) {
  for (const char* name : {"index.html", "shell.css", "shell.js"}) {
    const auto asset = find_asset(std::string("/") + name);
    ASSERT_TRUE(asset.has_value()) << name;
    const auto decoded = decode_asset(*asset);
    ASSERT_TRUE(decoded.has_value()) << name;
    EXPECT_EQ(*decoded, read_source_asset(name)) << name;
    EXPECT_LT(asset->compressed.size(), decoded->size()) << name;
  }
  // Dereferenced unchecked: the loop above has already ended the test if either asset is missing.
  EXPECT_EQ(find_asset("/index.html")->mime_type, "text/html");
  EXPECT_EQ(find_asset("/shell.js")->mime_type, "text/javascript");
  // Keys begin with a slash and are matched as given.
  EXPECT_FALSE(find_asset("index.html").has_value());
  EXPECT_FALSE(find_asset("/../CMakeLists.txt").has_value());
}

TEST(Assets, DamagedDataIsRefused) {
  const auto asset = find_asset("/shell.css");
  ASSERT_TRUE(asset.has_value());
  std::vector<unsigned char> truncated(asset->compressed.begin(),
                                       asset->compressed.begin() + asset->compressed.size() / 2);
  EXPECT_FALSE(decode_asset(Asset{asset->key, asset->mime_type, truncated}).has_value());
}

TEST(Assets, StartPageScriptHashMatchesTheScript) {
  // Computed here with a different route (EVP digest API) than the packer's.
  const std::string script = read_source_asset("shell.js");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(script.data(), script.size(), digest, &length, EVP_sha256(), nullptr);
  // A SHA-256 digest of 32 bytes encodes to 44 characters, and EVP_EncodeBlock adds a terminating
  // NUL, so 45 of the 64 bytes are used. The returned count leaves out the NUL.
  unsigned char b64[64];
  const int n = EVP_EncodeBlock(b64, digest, static_cast<int>(length));
  const std::string expected = "'sha256-" + std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n)) + "'";
  const auto hashes = csp_hashes_for("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], expected);
  EXPECT_TRUE(csp_hashes_for("/shell.css").empty());
}

}  // namespace
}  // namespace kestrova::config
