#pragma once
// Test helpers that act on the session's keyring from outside the store:
// locking and unlocking the default collection, asking the bus about names,
// and running secret-tool.

#include <optional>
#include <string>
#include <vector>

namespace kestrova::testing {

// Locks the default collection through the Secret Service's Lock method.
bool lock_default_collection(std::string* message);
// Unlocks it with PASSWORD through gnome-keyring's own unlock method, so no
// prompt is needed.
bool unlock_default_collection(const std::string& password, std::string* message);
std::optional<bool> default_collection_locked();
// The collection the "default" alias names; nothing when it names none.
std::optional<std::string> default_collection(std::string* message = nullptr);
// Object paths of every collection the Secret Service holds.
std::vector<std::string> collection_paths();
// Writes an item with our two attributes straight into COLLECTION (a path),
// bypassing the store.
bool write_item_in(const std::string& collection, const std::string& account, const std::string& value,
                   std::string* message);

bool bus_name_has_owner(const std::string& name);

struct ProgramRun {
  int exit_status = -1;
  std::string out;
  std::string err;
};
// Runs ARGV (no shell), waiting for it to end.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& stdin_text = "");

}  // namespace kestrova::testing
