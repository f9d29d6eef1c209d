// Fuzz target for the secret store's item layout: the index value
// ("chunks:N") read back from the keyring, where any program of the user can
// write it, compared with a plain reading; and the cutting of a value into
// pieces.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "secure_store/chunking.h"

namespace {

using namespace kestrova::secure_store;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::optional<std::uint64_t> reference_index(std::string_view text) {
  const std::string_view prefix = "chunks:";
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  text.remove_prefix(prefix.size());
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

void check_pieces(std::string_view value) {
  const bool valid = kestrova::text::is_valid_utf8(value);
  std::string joined;
  const auto pieces = cut_into_pieces(value);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece.empty() || piece.size() > kMaxPieceBytes) fail("piece size out of range");
    if (valid && !kestrova::text::is_valid_utf8(piece)) fail("a valid value was cut inside a character");
    if (valid && i + 1 < pieces.size() && piece.size() < kMaxPieceBytes - 3) fail("a piece is shorter than needed");
    joined += piece;
  }
  if (joined != value) fail("pieces do not join back to the value");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint64_t> count = parse_chunk_index(input);
  if (count != reference_index(input)) fail("index read differently from the plain reading");
  if (count && parse_chunk_index(chunk_index_value(*count)) != count) fail("index value does not read back");
  check_pieces(input);
  // Values longer than a few pieces add nothing but time.
  if (size < 3 * kMaxPieceBytes) {
    std::string longer(kMaxPieceBytes - 1, 'a');
    longer += input;
    check_pieces(longer);
  }
  return 0;
}
