#pragma once
// Signing the essentials of a website request with the key built into the
// application: input rules, the five-line canonical message, HMAC-SHA-256.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrova::secure_store {

inline constexpr std::string_view kInvalidMethod = "invalid method";
inline constexpr std::string_view kInvalidPath = "invalid path";
inline constexpr std::string_view kInvalidNonce = "invalid nonce";
inline constexpr std::string_view kSignatureTag = "KV-SB1";

struct SignatureRequest {
  std::string_view method;
  std::string_view path;
  std::uint64_t ts = 0;
  std::string_view nonce;
};

bool is_valid_method(std::string_view method);  // 1-10 ASCII letters
bool is_valid_path(std::string_view path);      // 1-2048 bytes, "/" first, no "?", "#" or control character
bool is_valid_nonce(std::string_view nonce);    // 8-64 of 0-9 a-f

// The rules in order; the first one broken decides the error.
Status check_signature_request(const SignatureRequest& request);

// "KV-SB1", ts, nonce, upper-case method, path, joined by line feeds.
std::string canonical_message(const SignatureRequest& request);

// The 64-digit signature of REQUEST under KEY (no checks made).
Result<std::string> signature_with_key(std::span<const unsigned char> key, const SignatureRequest& request);

// Checks REQUEST and signs it with the application's key, assembled from its
// two shares for this call only and wiped afterwards.
Result<std::string> sign_request(const SignatureRequest& request);

// The command body: the signature as a JSON string.
Result<nlohmann::json> secure_sign(const SignatureRequest& request);

}  // namespace kestrova::secure_store
