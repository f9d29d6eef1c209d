/*
 * Turns the host text of a URL into its serialised form, appended to the caller's string. Brackets
 * lead to the IPv6 parser, opaque hosts are only checked and encoded, and everything else is a
 * domain. Each domain path, ASCII or international, ends in the same final step, which checks the
 * characters and rewrites a numeric host as dotted decimal. That step works on text already in the
 * output, so it needs the offset where the host begins.
 */
#include "url/host.h"

#include "base/text.h"
#include "url/idna.h"
#include "url/percent_encode.h"

namespace kestrova::url {
namespace {

// Separate bits, since one byte can belong to several classes.
enum : std::uint8_t { kForbiddenHost = 1, kForbiddenDomain = 2, kUpper = 4 };

constexpr std::array<std::uint8_t, 256> make_host_table() {
  std::array<std::uint8_t, 256> table{};
  // The explicit length is needed because the text starts with a NUL, which would otherwise end it
  // at once.
  constexpr std::string_view forbidden_host("\0\t\n\r #/:<>?@[\\]^|", 17);
  for (char c : forbidden_host) table[static_cast<unsigned char>(c)] |= kForbiddenHost | kForbiddenDomain;
  for (unsigned c = 0; c < 0x20; ++c) table[c] |= kForbiddenDomain;
  // Forbidden in domains only: an opaque host keeps its percent escapes, while a '%' left in a
  // domain after decoding is refused.
  table['%'] |= kForbiddenDomain;
  table[0x7F] |= kForbiddenDomain;
  for (unsigned c = 'A'; c <= 'Z'; ++c) table[c] |= kUpper;
  return table;
}
constexpr std::array<std::uint8_t, 256> kHostTable = make_host_table();

// The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
inline std::uint8_t host_class(char c) { return kHostTable[static_cast<unsigned char>(c)]; }

// IPv4 number parser. Values are capped at 2^33 (anything that large fails
// the range checks anyway). VALIDATION_ERROR is not needed by callers.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" gets here, and it counts as zero.
  if (input.empty()) return 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      return std::nullopt;
    }
    // Refuses 8 and 9 in octal, so "08" is no number.
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Capping at each digit keeps the next step within 2^33 * 16 + 15, far from overflowing 64
    // bits.
    if (value > kCap) value = kCap;
  }
  return value;
}

HostError parse_opaque_host_append(std::string& out, std::string_view input) {
  for (char c : input) {
    if (host_class(c) & kForbiddenHost) return HostError::kInvalidDomainCharacter;
  }
  percent_encode_append(out, input, EncodeSet::kC0Control);
  return HostError::kNone;
}

// Finishes a domain already appended to OUT at BEGIN in ASCII form: the
// forbidden domain code point check, then the IPv4 reading.
HostError finish_domain(std::string& out, std::size_t begin) {
  const std::string_view domain(out.data() + begin, out.size() - begin);
  // The HostError for an empty domain is the one for a failed conversion.
  if (domain.empty()) return HostError::kInvalidIdn;
  for (char c : domain) {
    if (host_class(c) & kForbiddenDomain) return HostError::kInvalidDomainCharacter;
  }
  if (!ends_in_a_number(domain)) return HostError::kNone;
  const std::optional<std::uint32_t> address = parse_ipv4(domain);
  if (!address) return HostError::kInvalidIpv4;
  out.resize(begin);
  serialize_ipv4(out, *address);
  return HostError::kNone;
}

void append_ascii_lower(std::string& out, std::string_view input) {
  const std::size_t begin = out.size();
  out.append(input);
  for (std::size_t i = begin; i < out.size(); ++i) {
    // Setting bit 0x20 lowers a letter ('A' 0x41 becomes 'a' 0x61); the table limits it to A-Z, as
    // it would alter other bytes.
    if (host_class(out[i]) & kUpper) out[i] = static_cast<char>(out[i] | 0x20);
  }
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

HostError parse_host_append(std::string& out, std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return HostError::kInvalidIpv6;
    const std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return HostError::kInvalidIpv6;
    out.push_back('[');
    serialize_ipv6(out, *address);
    out.push_back(']');
    return HostError::kNone;
  }
  if (is_opaque) return parse_opaque_host_append(out, input);

  const std::size_t begin = out.size();
  // A domain that is ASCII and needs no percent-decoding (the usual case)
  // goes straight to lower case. ASCII domains never go through UTS #46:
  // for them domain to ASCII is lower-casing, and "xn--" labels are kept
  // as they are written.
  const bool has_percent = input.find('%') != std::string_view::npos;
  if (!has_percent && is_ascii(input)) {
    append_ascii_lower(out, input);
    return finish_domain(out, begin);
  }
  // The host text is UTF-8 read as code points before its percent escapes
  // are decoded: raw ill-formed bytes become U+FFFD first and cannot join
  // with decoded ones.
  std::string raw_wellformed;
  if (!is_ascii(input)) {
    text::append_valid_utf8(raw_wellformed, input);
    // From here INPUT views raw_wellformed, which must therefore outlive the decoding below.
    input = raw_wellformed;
  }
  std::string decoded;
  decoded.reserve(input.size());
  percent_decode_append(decoded, input);
  // Decoding may leave plain ASCII, as "%41" gives "A", which then takes the lower-casing route.
  if (is_ascii(decoded)) {
    append_ascii_lower(out, decoded);
    return finish_domain(out, begin);
  }
  std::string wellformed;
  wellformed.reserve(decoded.size() + 8);
  // Escapes can decode to ill-formed bytes, such as "%FF", and the conversion below requires
  // well-formed UTF-8.
  text::append_valid_utf8(wellformed, decoded);
  if (!domain_to_ascii_append(out, wellformed)) return HostError::kInvalidIdn;
  // Checked after the mapping because full-width digits become ASCII digits there and can form an
  // IPv4 address.
  return finish_domain(out, begin);
}

bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') {
    domain.remove_suffix(1);
    // A lone "." is one empty part, not a number.
    if (domain.empty()) return false;
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) {
    if (c < '0' || c > '9') {
      all_digits = false;
      break;
    }
  }
  // Digits alone decide, even where the number parser fails: "a.09" is thus refused as a bad IPv4
  // address instead of passing as a name.
  if (all_digits) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::uint64_t numbers[4];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  // (An input of just "." leaves one empty part, which fails below.)
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before storing, so a fifth part fails instead of writing past the array.
    if (count == 4) return std::nullopt;
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last number fills all the bytes the others leave: its limit is 2^32 for one part, 2^24 for
  // two and 2^8 for four.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  // For "1.2.3" this adds 1 << 24 and 2 << 16 to 3, which gives 1.2.0.3.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

void serialize_ipv4(std::string& out, std::uint32_t address) {
  char text[16];
  std::size_t len = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned octet = (address >> shift) & 0xFF;
    if (octet >= 100) text[len++] = static_cast<char>('0' + octet / 100);
    // Also true from 100 up, so the middle zero of 105 is written.
    if (octet >= 10) text[len++] = static_cast<char>('0' + (octet / 10) % 10);
    text[len++] = static_cast<char>('0' + octet % 10);
    if (shift != 0) text[len++] = '.';
  }
  out.append(text, len);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  int piece_index = 0;
  // Index of the first piece after "::", or -1 while none has been seen.
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  // Yields -1 past the end, so looking ahead needs no bounds check.
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A single separator is consumed after its piece, so a colon here completes a "::", which
      // may occur only once.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read as hex are the first decimal number, so step back and read them
      // again.
      p -= length;
      // The IPv4 part takes two pieces, so at most six may precede it.
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share a piece: 1 and 2 give 0x0102.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused; "1::" passes because its second colon is still
      // there.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      // Moves the pieces after "::" to the end and leaves zeros in the gap. For "::1" the value
      // sits at index 1 and is swapped with index 7.
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv6(std::string& out, const Ipv6Address& address) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equal runs, and starting from 1 leaves a lone zero
    // piece uncompressed.
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  constexpr char kHex[] = "0123456789abcdef";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Past index 0 the previous piece has already written its colon, so one more makes "::".
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Drops leading zeros, so 0x00a0 gives "a0"; the last digit is written regardless, so a zero
      // piece gives "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
}

}  // namespace kestrova::url
