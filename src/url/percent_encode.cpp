#include "url/percent_encode.h"

#include "base/text.h"

namespace kestrova::url {
namespace detail {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set)); }

constexpr bool in_set(unsigned c, EncodeSet set) {
  // C0 control percent-encode set: C0 controls and everything above '~'.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control: return false;
    case EncodeSet::kFragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery: return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
    case EncodeSet::kComponent:
      return in_set(c, EncodeSet::kUserinfo) || (c >= '$' && c <= '&') || c == '+' || c == ',';
  }
  return true;
}

constexpr EncodeBits make_bits() {
  EncodeBits table{};
  for (unsigned c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    for (unsigned s = 0; s <= static_cast<unsigned>(EncodeSet::kComponent); ++s) {
      if (in_set(c, static_cast<EncodeSet>(s))) bits |= bit(static_cast<EncodeSet>(s));
    }
    table.bits[c] = bits;
  }
  return table;
}

}  // namespace

constinit const EncodeBits kEncodeBits = make_bits();

}  // namespace detail

namespace {
constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr std::string_view kReplacementEncoded = "%EF%BF%BD";
}  // namespace

void append_percent_byte(std::string& out, unsigned char byte) {
  const char enc[3] = {'%', kHexUpper[byte >> 4], kHexUpper[byte & 0xF]};
  out.append(enc, 3);
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
  const char* data = input.data();
  const std::size_t n = input.size();
  std::size_t i = 0;
  while (i < n) {
    // Copy the longest run that needs no encoding in one go.
    std::size_t run = i;
    while (run < n && !in_encode_set(static_cast<unsigned char>(data[run]), set)) ++run;
    if (run > i) {
      out.append(data + i, run - i);
      i = run;
      if (i == n) break;
    }
    const auto b = static_cast<unsigned char>(data[i]);
    if (b < 0x80) {
      append_percent_byte(out, b);
      ++i;
      continue;
    }
    const text::Utf8Sequence sequence = text::next_utf8_sequence(input.substr(i));
    if (!sequence.code_point) {
      out.append(kReplacementEncoded);
    } else {
      for (std::size_t k = 0; k < sequence.length; ++k)
        append_percent_byte(out, static_cast<unsigned char>(data[i + k]));
    }
    i += sequence.length;
  }
}

void percent_decode_append(std::string& out, std::string_view input) {
  const std::size_t n = input.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = input[i];
    if (c == '%' && i + 2 < n && is_ascii_hex(input[i + 1]) && is_ascii_hex(input[i + 2])) {
      out.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace kestrova::url
