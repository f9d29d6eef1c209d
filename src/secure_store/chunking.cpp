#include "secure_store/chunking.h"

#include <charconv>

#include "base/text.h"

namespace kestrova::secure_store {

std::vector<std::string_view> cut_into_pieces(std::string_view value) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start < value.size()) {
    std::size_t cut = std::min(start + kMaxPieceBytes, value.size());
    if (cut < value.size()) {
      // Move back to the first byte of a character cut in two. A UTF-8
      // character has at most three continuation bytes; stopping there keeps
      // the walk finite even for bytes that are not UTF-8 at all.
      std::size_t back = cut;
      while (back > start && cut - back < 3 && text::is_utf8_continuation(static_cast<unsigned char>(value[back]))) {
        --back;
      }
      if (back > start && !text::is_utf8_continuation(static_cast<unsigned char>(value[back]))) cut = back;
    }
    pieces.push_back(value.substr(start, cut - start));
    start = cut;
  }
  return pieces;
}

std::optional<std::uint64_t> parse_chunk_index(std::string_view index_value) {
  if (!index_value.starts_with(kIndexPrefix)) return std::nullopt;
  std::string_view digits = index_value.substr(kIndexPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;  // too large
  return count;
}

std::string chunk_index_value(std::uint64_t count) { return std::string(kIndexPrefix) + std::to_string(count); }

std::string piece_name(std::string_view key, std::uint64_t i) {
  std::string name(key);
  name += '#';
  name += std::to_string(i);
  return name;
}

}  // namespace kestrova::secure_store
