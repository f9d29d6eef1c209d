#pragma once
// Percent-encode sets and UTF-8 percent-encoding / percent-decoding, as the
// URL parser needs them. All functions work on UTF-8 bytes; ill-formed UTF-8
// is treated as U+FFFD, the way a decoder would have read it.

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrova::url {

enum class EncodeSet : std::uint8_t {
  kC0Control = 0,
  kFragment = 1,
  kQuery = 2,
  kSpecialQuery = 3,
  kPath = 4,
  kUserinfo = 5,
  kComponent = 6,
};

namespace detail {
// Bit N of kEncodeBits[b] is set when byte b is in EncodeSet N. Every byte
// >= 0x80 is in every set (it is part of a non-ASCII code point).
struct EncodeBits {
  std::uint8_t bits[256];
};
extern const EncodeBits kEncodeBits;
}  // namespace detail

inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (detail::kEncodeBits.bits[byte] >> static_cast<unsigned>(set)) & 1U;
}

// Appends "%XX" for BYTE (upper-case hex digits).
void append_percent_byte(std::string& out, unsigned char byte);

// Appends INPUT to OUT, percent-encoding every byte in SET. Ill-formed UTF-8
// becomes "%EF%BF%BD".
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set);

// Appends the percent-decoding of INPUT to OUT ("%" not followed by two hex
// digits stays as it is).
void percent_decode_append(std::string& out, std::string_view input);

inline bool is_ascii_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace kestrova::url
