/*
 * Checks a request's method, path and nonce, builds one text from them and the timestamp, and
 * turns that into a hexadecimal HMAC. secure_sign wraps sign_request, which runs the checks,
 * assembles the key and passes both on to signature_with_key. That last step checks nothing, so a
 * caller using it directly must run check_signature_request first.
 */
#include "secure_store/request_signing.h"

#include <openssl/crypto.h>

#include <array>

#include "base/text.h"
#include "config/build_settings.h"
#include "secure_store/hmac_sha256.h"

namespace kestrova::secure_store {
namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The signing key for the duration of one signature; wiped when it goes.
class AssembledKey {
 public:
  // Each key byte is the XOR of the two shares at the same position: 0x5A and 0x0F give 0x55. Both
  // shares must hold at least 64 bytes, because the loop indexes them by the key's size.
  AssembledKey() {
    const auto a = build_settings::signing_key_share_a();
    const auto b = build_settings::signing_key_share_b();
    for (std::size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = a[i] ^ b[i];
  }
  // A plain memset on an object about to die may be optimised away; OPENSSL_cleanse is not.
  ~AssembledKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  AssembledKey(const AssembledKey&) = delete;
  AssembledKey& operator=(const AssembledKey&) = delete;

  // The view points into this object and must not outlive it.
  std::span<const unsigned char> bytes() const { return bytes_; }

 private:
  std::array<unsigned char, 64> bytes_{};
};

}  // namespace

bool is_valid_method(std::string_view method) {
  if (method.empty() || method.size() > 10) return false;
  for (char c : method) {
    if (!is_ascii_letter(c)) return false;
  }
  return true;
}

// The length limit counts bytes, but the character rules need decoded text: byte 0x85 is part of
// an ordinary letter in C5 85, yet C2 85 is the control character U+0085.
bool is_valid_path(std::string_view path) {
  if (path.empty() || path.size() > 2048 || path.front() != '/') return false;
  const auto code_points = text::decode_utf8(path);
  if (!code_points) return false;
  for (char32_t cp : *code_points) {
    if (cp == U'#' || cp == U'?' || is_control(cp)) return false;
  }
  return true;
}

bool is_valid_nonce(std::string_view nonce) {
  if (nonce.size() < 8 || nonce.size() > 64) return false;
  for (char c : nonce) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Status check_signature_request(const SignatureRequest& request) {
  if (!is_valid_method(request.method)) return error(std::string(kInvalidMethod));
  if (!is_valid_path(request.path)) return error(std::string(kInvalidPath));
  if (!is_valid_nonce(request.nonce)) return error(std::string(kInvalidNonce));
  return ok_status();
}

// No line feed follows the path. For a checked request the fields hold no line feed themselves, so
// the line breaks separate them unambiguously; "get" and "GET" give the same message.
std::string canonical_message(const SignatureRequest& request) {
  std::string message(kSignatureTag);
  message += '\n';
  message += std::to_string(request.ts);
  message += '\n';
  message += request.nonce;
  message += '\n';
  for (char c : request.method) message += ascii_upper(c);
  message += '\n';
  message += request.path;
  return message;
}

Result<std::string> signature_with_key(std::span<const unsigned char> key, const SignatureRequest& request) {
  const auto digest = hmac_sha256(key, canonical_message(request));
  if (!digest) return error("signature computation failed");
  return lower_hex(*digest);
}

Result<std::string> sign_request(const SignatureRequest& request) {
  // Checking comes first, so a refused request never has the key assembled.
  if (auto checked = check_signature_request(request); !checked.ok()) return error(checked.error());
  const AssembledKey key;
  return signature_with_key(key.bytes(), request);
}

Result<nlohmann::json> secure_sign(const SignatureRequest& request) {
  auto signature = sign_request(request);
  if (!signature.ok()) return error(signature.error());
  return nlohmann::json(std::move(*signature));
}

}  // namespace kestrova::secure_store
