#pragma once
// Bodies of the three storage commands. The caller has read the arguments and
// passed the caller-page check; these answer the command's JSON result.

#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "ports/secret_items.h"

namespace kestrova::secure_store {

// The stored value as a JSON string, or null when none is stored.
Result<nlohmann::json> secure_get(ports::SecretItems& items, std::string_view key);
// null on success.
Result<nlohmann::json> secure_set(ports::SecretItems& items, std::string_view key, std::string_view value);
// null on success.
Result<nlohmann::json> secure_remove(ports::SecretItems& items, std::string_view key);

}  // namespace kestrova::secure_store
