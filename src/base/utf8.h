#pragma once
// Small UTF-8 helpers shared by the store (data checks, piece cutting) and the
// request signing (path rule).

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::secure_store {

// TEXT's code points, or nothing when TEXT is not well-formed UTF-8
// (overlong forms, surrogates and values above U+10FFFF are refused).
std::optional<std::u32string> decode_utf8(std::string_view text);

inline bool is_valid_utf8(std::string_view text) { return decode_utf8(text).has_value(); }

// True for a byte that continues a multi-byte sequence (10xxxxxx).
inline bool is_utf8_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace kestrova::secure_store
