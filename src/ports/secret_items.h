#pragma once
// The one thing the secret store needs from the machine: a place that keeps
// small named text items for this application. Each item is addressed by its
// name (the account); the service name is the same for every item and is the
// implementation's business. The Secret Service implementation lives in
// adapters/linux; unit tests use an in-memory fake.

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kestrova::ports {

// The service every item is filed under.
inline constexpr std::string_view kItemService = "com.kestrova.app";

class SecretItems {
 public:
  virtual ~SecretItems() = default;

  // The item's stored bytes, or nothing when no such item exists. Failures
  // are error texts already in the form of storage_access_error /
  // storage_failure_error.
  virtual Result<std::optional<std::string>> find(std::string_view account) = 0;
  // Creates the item, or replaces the data of the one that exists.
  virtual Status write(std::string_view account, std::string_view data) = 0;
  // Deletes the item: true when one was deleted, false when there was none
  // (which counts as deleted).
  virtual Result<bool> remove(std::string_view account) = 0;
};

}  // namespace kestrova::ports
