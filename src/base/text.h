#pragma once
// The text helpers every layer shares, on ICU: UTF-8 decoding and checking,
// replacement of ill-formed UTF-8, Unicode white-space trimming and ASCII
// lower-casing. Pure functions; safe on any thread.
//
// Ill-formed UTF-8 is read the way ICU and the web platform read it: each
// maximal subpart of an ill-formed sequence counts as one U+FFFD, and such
// bytes are never white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::text {

// U+FFFD REPLACEMENT CHARACTER, UTF-8 encoded.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// The character at the start of a UTF-8 text.
struct Utf8Sequence {
  std::size_t length = 0;              // bytes it takes (at least 1)
  std::optional<char32_t> code_point;  // nothing: an ill-formed maximal subpart
};

// The sequence that BYTES (not empty) starts with.
Utf8Sequence next_utf8_sequence(std::string_view bytes);

// TEXT's code points, or nothing when TEXT is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::optional<std::u32string> decode_utf8(std::string_view text);

bool is_valid_utf8(std::string_view text);

// True for a byte that continues a multi-byte sequence (10xxxxxx).
inline bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// BYTES as well-formed UTF-8: each ill-formed maximal subpart becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
void append_valid_utf8(std::string& out, std::string_view bytes);

// TEXT without the characters with the Unicode White_Space property at
// either end.
std::string_view trim_white_space(std::string_view text);

// TEXT with the ASCII letters A-Z lower-cased; every other byte as it is.
std::string ascii_lower(std::string_view text);

}  // namespace kestrova::text
