#include "url/percent_encode.h"

namespace kestrova::url {
namespace detail {
namespace {

constexpr std::uint8_t bit(EncodeSet set) { return static_cast<std::uint8_t>(1U << static_cast<unsigned>(set)); }

constexpr bool in_set(unsigned c, EncodeSet set) {
  // C0 control percent-encode set: C0 controls and everything above '~'.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return in_set(c, EncodeSet::kQuery) || c == '\'';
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
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
}  // namespace

std::size_t utf8_sequence(std::string_view bytes, std::size_t* consumed) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) {
    *consumed = 1;
    return 1;
  }
  std::size_t need = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lower = 0xA0;
    if (b0 == 0xED) upper = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lower = 0x90;
    if (b0 == 0xF4) upper = 0x8F;
  } else {
    *consumed = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (i >= bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < lower || b > upper) break;
    lower = 0x80;
    upper = 0xBF;
  }
  *consumed = i;
  return i == need + 1 ? i : 0;
}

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
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence(input.substr(i), &consumed);
    if (len == 0) {
      out.append(kReplacementEncoded);
    } else {
      for (std::size_t k = 0; k < len; ++k) append_percent_byte(out, static_cast<unsigned char>(data[i + k]));
    }
    i += consumed;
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

void append_utf8_sanitized(std::string& out, std::string_view input) {
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t consumed = 0;
    const std::size_t len = utf8_sequence(input.substr(i), &consumed);
    if (len == 0) {
      out.append(kReplacementUtf8);
    } else {
      out.append(input.data() + i, len);
    }
    i += consumed;
  }
}

}  // namespace kestrova::url
