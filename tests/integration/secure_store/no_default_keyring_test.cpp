// The store on a real gnome-keyring where the user has no default keyring:
// started without a login password, the daemon holds only its in-memory
// session collection and the "default" alias names nothing. Run by
// without-default-keyring, which starts such a daemon on a private bus.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "adapters/linux/secret_service_items.h"
#include "keyring_control.h"
#include "secure_store/chunking.h"
#include "secure_store/secure_commands.h"

namespace kestrova::secure_store {
namespace {

namespace fs = std::filesystem;
using kestrova::testing::collection_paths;
using kestrova::testing::run_program;

const std::string kAccessPrefix = "Couldn't access platform secure storage: ";
const std::string kSessionCollection = "/org/freedesktop/secrets/collection/session";

class WithoutDefaultKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KESTROVA_NO_DEFAULT_KEYRING") == nullptr) {
      GTEST_SKIP() << "run through tests/integration_secure_store/without-default-keyring";
    }
    std::string message;
    ASSERT_FALSE(kestrova::testing::default_collection(&message)) << "the default alias names a collection";
    ASSERT_EQ(collection_paths(), std::vector<std::string>{kSessionCollection});
  }

  // The same error for every command: the storage is out of reach, told in
  // words rather than as a D-Bus object path.
  static void expect_unavailable(const Result<nlohmann::json>& result, const char* what) {
    ASSERT_FALSE(result.ok()) << what << " answered " << result->dump();
    EXPECT_EQ(result.error().rfind(kAccessPrefix, 0), 0u) << what << ": " << result.error();
    EXPECT_EQ(result.error().find("/org/freedesktop"), std::string::npos) << what << ": " << result.error();
    EXPECT_GT(result.error().size(), kAccessPrefix.size() + 10) << what << ": " << result.error();
  }

  // Nothing under KEY reached any collection, in memory or on disk.
  static void expect_nothing_stored(const std::string& key) {
    EXPECT_EQ(collection_paths(), std::vector<std::string>{kSessionCollection});
    for (const std::string& account : {key, piece_name(key, 0)}) {
      const auto found =
          run_program({"secret-tool", "search", "--all", "service", "com.kestrova.app", "account", account});
      EXPECT_EQ(found.out, "") << account << ": " << found.err;
    }
    const fs::path keyrings = fs::path(std::getenv("XDG_DATA_HOME")) / "keyrings";
    if (fs::exists(keyrings)) {
      EXPECT_TRUE(fs::is_empty(keyrings));
    }
  }
};

TEST_F(WithoutDefaultKeyring, AllThreeCommandsReportTheStoreUnavailableAndWriteNothing) {
  auto items = linux_platform::make_secret_service_items();
  expect_unavailable(secure_get(*items, "k"), "secure_get");
  expect_unavailable(secure_set(*items, "k", "value"), "secure_set");
  expect_unavailable(secure_set(*items, "k", std::string(5000, 'x')), "secure_set (three pieces)");
  expect_unavailable(secure_remove(*items, "k"), "secure_remove");
  // The item store itself, below the commands.
  auto written = items->write("k", "v");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().rfind(kAccessPrefix, 0), 0u) << written.error();
  expect_nothing_stored("k");
}

// A value of ours in another collection is not deleted by a secure_set that
// could not write the new value, nor by secure_remove.
TEST_F(WithoutDefaultKeyring, ValueInAnotherCollectionIsNotLost) {
  std::string message;
  ASSERT_TRUE(kestrova::testing::write_item_in(kSessionCollection, "kept", chunk_index_value(1), &message)) << message;
  ASSERT_TRUE(kestrova::testing::write_item_in(kSessionCollection, piece_name("kept", 0), "old", &message)) << message;
  auto items = linux_platform::make_secret_service_items();

  expect_unavailable(secure_set(*items, "kept", "new"), "secure_set");
  expect_unavailable(secure_remove(*items, "kept"), "secure_remove");
  auto got = secure_get(*items, "kept");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, nlohmann::json("old"));
}

}  // namespace
}  // namespace kestrova::secure_store
