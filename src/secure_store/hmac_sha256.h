#pragma once
// HMAC-SHA-256 (RFC 2104 over FIPS 180-4 SHA-256) and its hexadecimal form.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::secure_store {

using Sha256Digest = std::array<unsigned char, 32>;

// Nothing only when the crypto library itself fails (out of memory).
std::optional<Sha256Digest> hmac_sha256(std::span<const unsigned char> key, std::string_view message);

// Two lower-case hexadecimal digits per byte, most significant nibble first.
std::string lower_hex(std::span<const unsigned char> bytes);

}  // namespace kestrova::secure_store
