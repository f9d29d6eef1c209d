/*
 * Puts the chunked store's load, store and remove behind JSON answers, passing its error texts on
 * unchanged and keeping no state.
 */
#include "secure_store/secure_commands.h"

#include "secure_store/chunked_secrets.h"

namespace kestrova::secure_store {

Result<nlohmann::json> secure_get(ports::SecretItems& items, std::string_view key) {
  auto value = load_secret(items, key);
  if (!value.ok()) return error(value.error());
  // A value with a missing piece loads as absent, so it answers null as well; a stored empty value
  // answers "" instead.
  if (!value->has_value()) return nlohmann::json(nullptr);
  return nlohmann::json(std::move(**value));
}

Result<nlohmann::json> secure_set(ports::SecretItems& items, std::string_view key, std::string_view value) {
  if (auto stored = store_secret(items, key, value); !stored.ok()) return error(stored.error());
  return nlohmann::json(nullptr);
}

Result<nlohmann::json> secure_remove(ports::SecretItems& items, std::string_view key) {
  if (auto removed = remove_secret(items, key); !removed.ok()) return error(removed.error());
  return nlohmann::json(nullptr);
}

}  // namespace kestrova::secure_store
