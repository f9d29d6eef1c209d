#pragma once
// Text values of any length kept under a key chosen by the website, laid out
// in items as chunking.h describes. The items are the only state: nothing is
// held in memory between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ports/secret_items.h"

namespace kestrova::secure_store {

// The piece count of KEY's index item; nothing when there is no index item or
// its value is not an index.
Result<std::optional<std::uint64_t>> chunk_count(ports::SecretItems& items, std::string_view key);

// KEY's value; nothing when no complete value is stored.
Result<std::optional<std::string>> load_secret(ports::SecretItems& items, std::string_view key);

// Replaces KEY's value: the old value is removed first, then the pieces are
// written, then the index, so a reader never sees an index before its pieces.
Status store_secret(ports::SecretItems& items, std::string_view key, std::string_view value);

// Deletes KEY's pieces named by its index, then the index item.
Status remove_secret(ports::SecretItems& items, std::string_view key);

}  // namespace kestrova::secure_store
