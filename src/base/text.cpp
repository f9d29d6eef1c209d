#include "base/text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kestrova::text {
namespace {

// A UTF-8 character takes at most four bytes: ICU only ever needs that many,
// which also keeps its 32-bit indexes safe on texts of any length.
constexpr std::size_t kMaxSequenceBytes = 4;

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

// Length of the white-space character TEXT ends with, or 0.
std::size_t white_space_suffix(std::string_view text) {
  const std::size_t from = text.size() - std::min(text.size(), kMaxSequenceBytes);
  const std::string_view tail = text.substr(from);
  auto end = static_cast<std::int32_t>(tail.size());
  UChar32 c;
  U8_PREV(bytes_of(tail), 0, end, c);
  if (c < 0 || !u_isUWhiteSpace(c)) return 0;
  return tail.size() - static_cast<std::size_t>(end);
}

}  // namespace

Utf8Sequence next_utf8_sequence(std::string_view bytes) {
  const auto length = static_cast<std::int32_t>(std::min(bytes.size(), kMaxSequenceBytes));
  std::int32_t i = 0;
  UChar32 c;
  U8_NEXT(bytes_of(bytes), i, length, c);
  Utf8Sequence sequence;
  sequence.length = static_cast<std::size_t>(i);
  if (c >= 0) sequence.code_point = static_cast<char32_t>(c);
  return sequence;
}

std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const Utf8Sequence next = next_utf8_sequence(text);
    if (!next.code_point) return std::nullopt;
    out.push_back(*next.code_point);
    text.remove_prefix(next.length);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const Utf8Sequence next = next_utf8_sequence(text);
    if (!next.code_point) return false;
    text.remove_prefix(next.length);
  }
  return true;
}

void append_valid_utf8(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const Utf8Sequence next = next_utf8_sequence(bytes);
    if (next.code_point) {
      out.append(bytes.substr(0, next.length));
    } else {
      out.append(kReplacementCharacter);
    }
    bytes.remove_prefix(next.length);
  }
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_valid_utf8(out, bytes);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const Utf8Sequence next = next_utf8_sequence(text);
    if (!next.code_point || !u_isUWhiteSpace(static_cast<UChar32>(*next.code_point))) break;
    text.remove_prefix(next.length);
  }
  while (!text.empty()) {
    const std::size_t n = white_space_suffix(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace kestrova::text
