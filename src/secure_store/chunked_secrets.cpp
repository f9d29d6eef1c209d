#include "secure_store/chunked_secrets.h"

#include "base/text.h"
#include "ports/storage_errors.h"
#include "secure_store/chunking.h"

namespace kestrova::secure_store {
namespace {

// Pieces of a damaged index that are missing are skipped while removing. A
// hand-edited index may claim an absurd count, though, and walking it would
// hold the main thread for good: after this many missing pieces in a row the
// rest cannot have been written by this store and the walk ends.
constexpr std::uint64_t kMaxMissingPiecesInARow = 64;

// One item's data as text.
Result<std::optional<std::string>> read_text_item(ports::SecretItems& items, std::string_view name) {
  auto found = items.find(name);
  if (!found.ok()) return found;
  if (found->has_value() && !text::is_valid_utf8(**found)) return error(std::string(ports::kNotUtf8Error));
  return found;
}

}  // namespace

Result<std::optional<std::uint64_t>> chunk_count(ports::SecretItems& items, std::string_view key) {
  if (key.empty()) return error(std::string(ports::kEmptyKeyError));
  auto index = read_text_item(items, key);
  if (!index.ok()) return error(index.error());
  if (!index->has_value()) return std::optional<std::uint64_t>{};
  return parse_chunk_index(**index);
}

Result<std::optional<std::string>> load_secret(ports::SecretItems& items, std::string_view key) {
  auto count = chunk_count(items, key);
  if (!count.ok()) return error(count.error());
  if (!count->has_value()) return std::optional<std::string>{};
  std::string value;
  for (std::uint64_t i = 0; i < **count; ++i) {
    auto piece = read_text_item(items, piece_name(key, i));
    if (!piece.ok()) return piece;
    if (!piece->has_value()) return std::optional<std::string>{};  // damaged: reads as absent
    value += **piece;
  }
  return std::optional<std::string>(std::move(value));
}

Status remove_secret(ports::SecretItems& items, std::string_view key) {
  auto count = chunk_count(items, key);
  if (!count.ok()) return error(count.error());
  if (count->has_value()) {
    std::uint64_t missing_in_a_row = 0;
    for (std::uint64_t i = 0; i < **count && missing_in_a_row < kMaxMissingPiecesInARow; ++i) {
      auto removed = items.remove(piece_name(key, i));
      if (!removed.ok()) return error(removed.error());
      missing_in_a_row = *removed ? 0 : missing_in_a_row + 1;
    }
  }
  auto removed = items.remove(key);
  if (!removed.ok()) return error(removed.error());
  return ok_status();
}

Status store_secret(ports::SecretItems& items, std::string_view key, std::string_view value) {
  if (auto removed = remove_secret(items, key); !removed.ok()) return removed;
  const auto pieces = cut_into_pieces(value);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (auto written = items.write(piece_name(key, i), pieces[i]); !written.ok()) return written;
  }
  return items.write(key, chunk_index_value(pieces.size()));
}

}  // namespace kestrova::secure_store
