// Locks or unlocks the session keyring's default collection, for the
// readiness test: `keyring_lock lock` or `keyring_lock unlock` (the password
// comes from KESTROVA_KEYRING_PASSWORD, set by scripts/desktop-session).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "keyring_control.h"

int main(int argc, char** argv) {
  const std::string action = argc == 2 ? argv[1] : "";
  std::string message;
  bool done = false;
  if (action == "lock") {
    done = kestrova::testing::lock_default_collection(&message);
  } else if (action == "unlock") {
    const char* password = std::getenv("KESTROVA_KEYRING_PASSWORD");
    if (password == nullptr) {
      std::fprintf(stderr, "KESTROVA_KEYRING_PASSWORD is not set\n");
      return 2;
    }
    done = kestrova::testing::unlock_default_collection(password, &message);
  } else {
    std::fprintf(stderr, "usage: keyring_lock lock|unlock\n");
    return 2;
  }
  if (!done) std::fprintf(stderr, "could not %s the keyring: %s\n", action.c_str(), message.c_str());
  return done ? 0 : 1;
}
