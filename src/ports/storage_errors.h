#pragma once
// The error texts of the secret store. The website sees them unchanged, so
// they are part of the interface.

#include <string>
#include <string_view>

namespace kestrova::ports {

// An item name may not be empty (the storage refuses an empty account).
inline constexpr std::string_view kEmptyKeyError = "Attribute user is invalid: cannot be empty";
// An item's data is not valid UTF-8 text.
inline constexpr std::string_view kNotUtf8Error = "Data is not UTF-8 encoded";

// The storage cannot be reached: no Secret Service, no answer, or the keyring
// is locked. SYSTEM_MESSAGE is the platform's own description.
inline std::string storage_access_error(std::string_view system_message) {
  return "Couldn't access platform secure storage: " + std::string(system_message);
}

// Any other failure reported by the storage.
inline std::string storage_failure_error(std::string_view system_message) {
  return "Platform secure storage failure: " + std::string(system_message);
}

}  // namespace kestrova::ports
