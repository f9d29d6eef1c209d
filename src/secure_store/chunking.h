#pragma once
// How a value of any length is laid out in items: pieces of at most 1800
// bytes under "KEY#0", "KEY#1", ..., and an index item under KEY holding
// "chunks:N".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::secure_store {

inline constexpr std::size_t kMaxPieceBytes = 1800;
inline constexpr std::string_view kIndexPrefix = "chunks:";

// VALUE cut from the start into consecutive pieces of at most kMaxPieceBytes,
// never inside a multi-byte character. An empty value has no pieces. The
// views point into VALUE.
std::vector<std::string_view> cut_into_pieces(std::string_view value);

// The count held by an index value: "chunks:" then an unsigned 64-bit decimal
// number with an optional leading "+". Anything else is no index.
std::optional<std::uint64_t> parse_chunk_index(std::string_view index_value);

// "chunks:" followed by COUNT in decimal.
std::string chunk_index_value(std::uint64_t count);

// The item name of piece I of KEY: KEY "#" I.
std::string piece_name(std::string_view key, std::uint64_t i);

}  // namespace kestrova::secure_store
