#pragma once
// The secret store's items on the Secret Service (gnome-keyring and friends)
// through libsecret: items in the default collection, attributes `service`
// and `account`. Calls are synchronous, each bounded by a deadline, and never
// show a prompt; a locked keyring is reported as inaccessible, never as
// empty.

#include <chrono>
#include <memory>

#include "ports/secret_items.h"

namespace kestrova::linux_platform {

inline constexpr std::chrono::milliseconds kSecretCallLimit{5000};

std::unique_ptr<ports::SecretItems> make_secret_service_items(std::chrono::milliseconds call_limit = kSecretCallLimit);

}  // namespace kestrova::linux_platform
