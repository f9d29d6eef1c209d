/*
 * Computes a keyed SHA-256 digest through OpenSSL's one-shot HMAC call and spells bytes out as
 * hexadecimal text; request signing feeds the first into the second.
 */
#include "secure_store/hmac_sha256.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace kestrova::secure_store {

std::optional<Sha256Digest> hmac_sha256(std::span<const unsigned char> key, std::string_view message) {
  Sha256Digest digest{};
  unsigned int length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  // An empty key still needs a valid pointer.
  static const unsigned char kNoKey = 0;
  // HMAC stores the number of bytes it wrote in length; a count other than 32 is treated as a
  // failure too.
  if (HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), data, message.size(),
           digest.data(), &length) == nullptr ||
      length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // 0xAF gives index 10, then 15: "af".
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

}  // namespace kestrova::secure_store
