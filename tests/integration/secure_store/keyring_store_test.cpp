// The store on the session's real gnome-keyring.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/linux/secret_quiet_service.h"
#include "adapters/linux/secret_service_items.h"
#include "keyring_control.h"
#include "ports/storage_errors.h"
#include "secure_store/chunked_secrets.h"
#include "secure_store/secure_commands.h"

namespace kestrova::secure_store {
namespace {

using kestrova::testing::run_program;

const std::string kAccessPrefix = "Couldn't access platform secure storage: ";

// The process id keeps concurrent or earlier runs from sharing items: process 4711 gets
// "it-4711-empty" for "empty".
std::string unique_key(const std::string& name) { return "it-" + std::to_string(getpid()) + "-" + name; }

// What secret-tool, a separate client, finds under the item name.
std::optional<std::string> lookup_with_secret_tool(const std::string& account) {
  auto run = run_program({"secret-tool", "lookup", "service", "com.kestrova.app", "account", account});
  // Any nonzero exit counts as not found, including a secret-tool that could not be started.
  if (run.exit_status != 0) return std::nullopt;
  return run.out;
}

// Runs each test against an unlocked default collection with a fresh client. Without the password
// variable the test body is skipped, which is why tests may use that variable later without
// checking it for null.
class KeyringStore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("KESTROVA_KEYRING_PASSWORD") == nullptr) {
      GTEST_SKIP() << "needs the desktop session's keyring (scripts/desktop-session)";
    }
    // An unknown state fails here too, since an empty optional does not equal false.
    ASSERT_EQ(kestrova::testing::default_collection_locked(), false);
    items = linux_platform::make_secret_service_items();
  }
  std::unique_ptr<ports::SecretItems> items;
};

TEST_F(KeyringStore, ValuesOfEveryShapeRoundTripInTheDocumentedLayout) {
  // Every five steps add 3 + 4 * 2 = 11 bytes. After 9090 such rounds there are 99990, and the
  // next five steps pass through 99999 to stop at 100001.
  std::string mixed;  // 100,001 bytes: a 3-byte character every 9 bytes
  for (int i = 0; mixed.size() < 100000; ++i) mixed += (i % 5 == 0) ? "\xE2\x82\xAC" : "ab";
  // The stored layout written out as another client must find it: the index
  // item's text, and the size of each piece item in order (pieces of at most
  // 1800 bytes, cut before a character that would not fit). For the long
  // value the first two and the last pieces are looked at, each look-up
  // being a process of its own.
  struct Case {
    std::string name;
    std::string value;
    std::string index;
    // The number of pieces, which is also the first piece number that must not exist.
    std::size_t pieces;
    std::vector<std::pair<std::size_t, std::size_t>> piece_sizes;  // (piece number, bytes)
  };
  // In the two-byte case the character would end at byte 1801, so piece 0 stops at 1799 and piece
  // 1 holds 2 + 4 = 6 bytes. In the long value the first 55 pieces hold 100001 - 1023 = 98978
  // bytes, 22 fewer than 55 * 1800, because some cuts fall early to keep a character whole.
  const std::vector<Case> cases = {
      {"empty", "", "chunks:0", 0, {}},
      {"1800", std::string(1800, 'a'), "chunks:1", 1, {{0, 1800}}},
      {"1801", std::string(1801, 'b'), "chunks:2", 2, {{0, 1800}, {1, 1}}},
      {"100000", mixed, "chunks:56", 56, {{0, 1800}, {1, 1800}, {55, 1023}}},
      {"two-byte-at-cut", std::string(1799, 'x') + "\xC3\xA9" + "tail", "chunks:2", 2, {{0, 1799}, {1, 6}}},
      {"four-byte-at-cut", std::string(1798, 'x') + "\xF0\x9F\x98\x80", "chunks:2", 2, {{0, 1798}, {1, 4}}},
      {"nul-inside", std::string("a\0b", 3), "chunks:1", 1, {{0, 3}}},
  };
  for (const auto& c : cases) {
    const std::string key = unique_key(c.name);
    auto set = secure_set(*items, key, c.value);
    ASSERT_TRUE(set.ok()) << c.name << ": " << set.error();
    auto got = secure_get(*items, key);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_TRUE(*got == nlohmann::json(c.value)) << c.name;

    // Another client sees the index and the pieces under the two attributes,
    // named "<key>#<n>", each the next bytes of the value.
    EXPECT_EQ(lookup_with_secret_tool(key), c.index) << c.name;
    // Tracks where the next piece should begin in the value. For the long value it goes 0, 1800,
    // then jumps to 100001 - 1023 = 98978 for piece 55.
    std::size_t offset = 0;
    std::size_t next_piece = 0;
    for (const auto& [number, size] : c.piece_sizes) {
      // A piece looked at after skipped ones is the last: it ends the value.
      if (number != next_piece) offset = c.value.size() - size;
      const auto piece = lookup_with_secret_tool(key + "#" + std::to_string(number));
      ASSERT_TRUE(piece.has_value()) << c.name << " piece " << number;
      EXPECT_EQ(*piece, c.value.substr(offset, size)) << c.name << " piece " << number;
      offset += size;
      next_piece = number + 1;
    }
    // Nothing may follow the last piece. For the empty value this checks that not even "#0"
    // exists.
    EXPECT_EQ(lookup_with_secret_tool(key + "#" + std::to_string(c.pieces)), std::nullopt) << c.name;

    ASSERT_TRUE(secure_remove(*items, key).ok()) << c.name;
    // A missing key reads as JSON null and not as an error, which keeps it distinct from a stored
    // empty string.
    EXPECT_EQ(secure_get(*items, key)->dump(), "null") << c.name;
    EXPECT_EQ(lookup_with_secret_tool(key), std::nullopt) << c.name;
    // Removal has to take the pieces along with the index; a leftover piece would keep secret data
    // in the keyring.
    EXPECT_EQ(lookup_with_secret_tool(key + "#0"), std::nullopt) << c.name;
  }
}

// Checks the attributes from outside, both that the expected two are present and that there is no
// third.
TEST_F(KeyringStore, ItemsCarryExactlyServiceAndAccount) {
  const std::string key = unique_key("attributes");
  ASSERT_TRUE(secure_set(*items, key, "v").ok());
  auto run = run_program({"secret-tool", "search", "--all", "service", "com.kestrova.app", "account", key});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string listing = run.out + run.err;  // secret-tool prints attributes on stderr
  EXPECT_NE(listing.find("attribute.service = com.kestrova.app\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("attribute.account = " + key + "\n"), std::string::npos) << listing;
  std::size_t attributes = 0;
  // Counts attribute lines, resuming one character past each match so the same one is not found
  // twice.
  for (auto at = listing.find("attribute."); at != std::string::npos; at = listing.find("attribute.", at + 1)) {
    ++attributes;
  }
  EXPECT_EQ(attributes, 2u) << listing;
  // secret-tool starts each item with its path in brackets, so a single bracket means a single
  // item. The piece has a different account, "<key>#0", and does not match this search.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '['), 1) << "one item only:\n" << listing;
  ASSERT_TRUE(secure_remove(*items, key).ok());
}

// 5000 bytes make three pieces of 1800, 1800 and 1400, numbered 0 to 2. The short value needs only
// piece 0, so pieces 1 and 2 must disappear.
TEST_F(KeyringStore, ShorterValueReplacesLongerOneCompletely) {
  const std::string key = unique_key("shrink");
  ASSERT_TRUE(secure_set(*items, key, std::string(5000, 'L')).ok());
  ASSERT_TRUE(secure_set(*items, key, "short").ok());
  EXPECT_EQ(*secure_get(*items, key), nlohmann::json("short"));
  EXPECT_EQ(lookup_with_secret_tool(key + "#1"), std::nullopt);
  EXPECT_EQ(lookup_with_secret_tool(key + "#2"), std::nullopt);
  ASSERT_TRUE(secure_remove(*items, key).ok());
}

// Builds the index and its one piece by hand, with secret-tool taking each secret from stdin.
// Reading and removing must then work on items the store did not create.
TEST_F(KeyringStore, ReadsItemsWrittenByAnotherClient) {
  const std::string key = unique_key("foreign");
  ASSERT_EQ(run_program({"secret-tool", "store", "--label=x", "service", "com.kestrova.app", "account", key},
                        "chunks:1")
                .exit_status,
            0);
  ASSERT_EQ(run_program({"secret-tool", "store", "--label=x", "service", "com.kestrova.app", "account", key + "#0"},
                        "from outside")
                .exit_status,
            0);
  EXPECT_EQ(*secure_get(*items, key), nlohmann::json("from outside"));
  ASSERT_TRUE(secure_remove(*items, key).ok());
  EXPECT_EQ(lookup_with_secret_tool(key + "#0"), std::nullopt);
}

// The empty name is checked at both levels, in the item client and through secure_set.
TEST_F(KeyringStore, BadItemNamesAreRefusedBeforeReachingTheService) {
  EXPECT_EQ(items->find("").error(), ports::kEmptyKeyError);
  EXPECT_EQ(secure_set(*items, "", "v").error(), ports::kEmptyKeyError);
  // A NUL would cut the name short on the bus and reach another key's item.
  const std::string with_nul("k\0x", 3);
  auto found = items->find(with_nul);
  ASSERT_FALSE(found.ok());
  // A match of rfind at position 0 means the error starts with this prefix.
  EXPECT_EQ(found.error().rfind("Platform secure storage failure: ", 0), 0u) << found.error();
}

TEST_F(KeyringStore, LockedKeyringIsInaccessibleNeverEmptyAndKeepsItsValue) {
  const std::string key = unique_key("locked");
  const std::string never_set = unique_key("never-set");
  // 3000 bytes span two pieces, so the later comparison also shows that a refused write or removal
  // did not damage part of the value.
  ASSERT_TRUE(secure_set(*items, key, std::string(3000, 'k')).ok());

  std::string message;
  ASSERT_TRUE(kestrova::testing::lock_default_collection(&message)) << message;
  struct Attempt {
    const char* name;
    Result<nlohmann::json> result;
  };
  // The operations run in this order while the keyring is locked, and their results are only
  // stored. Asserting here could leave the test early with the keyring still locked for the tests
  // that follow.
  const std::vector<Attempt> attempts = {
      {"get", secure_get(*items, key)},
      {"get never set", secure_get(*items, never_set)},
      {"set", secure_set(*items, key, "overwritten")},
      {"set never set", secure_set(*items, never_set, "new")},
      {"remove", secure_remove(*items, key)},
  };
  // Must be read before the unlock below, which would hide an unlock caused by one of the
  // attempts.
  const bool still_locked = kestrova::testing::default_collection_locked() == true;
  const std::string password = std::getenv("KESTROVA_KEYRING_PASSWORD");
  ASSERT_TRUE(kestrova::testing::unlock_default_collection(password, &message)) << message;
  EXPECT_TRUE(still_locked) << "something unlocked the keyring";

  for (const auto& a : attempts) {
    // This includes reading a key that was never set: while locked, the store must report an
    // access error and not null, which would claim that the key is absent.
    ASSERT_FALSE(a.result.ok()) << a.name;
    EXPECT_EQ(a.result.error().rfind(kAccessPrefix, 0), 0u) << a.name << ": " << a.result.error();
  }
  // No prompt was ever started.
  EXPECT_FALSE(kestrova::testing::bus_name_has_owner("org.gnome.keyring.SystemPrompter"));
  EXPECT_FALSE(kestrova::testing::bus_name_has_owner("org.gnome.keyring.PrivatePrompter"));

  EXPECT_EQ(*secure_get(*items, key), nlohmann::json(std::string(3000, 'k')));
  // Null here shows that the refused write of this key left nothing behind.
  EXPECT_EQ(secure_get(*items, never_set)->dump(), "null");
  ASSERT_TRUE(secure_remove(*items, key).ok());
}

// Unlocking is the one request for which gnome-keyring always wants a prompt:
// the store's client refuses it instead of opening a window.
TEST_F(KeyringStore, ClientRefusesPromptsInsteadOfShowingThem) {
  std::string message;
  ASSERT_TRUE(kestrova::testing::lock_default_collection(&message)) << message;
  GError* e = nullptr;
  // Opens the service through the quiet client type, so the unlock request below meets its
  // handling of prompts.
  SecretService* service = secret_service_open_sync(linux_platform::quiet_secret_service_type(), nullptr,
                                                    SECRET_SERVICE_OPEN_SESSION, nullptr, &e);
  ASSERT_NE(service, nullptr) << e->message;
  gchar* path = secret_service_read_alias_dbus_path_sync(service, "default", nullptr, nullptr);
  const gchar* paths[] = {path, nullptr};
  // Returns how many collections were unlocked, or -1 on error, hence the check for zero or less
  // further down.
  const gint unlocked = secret_service_unlock_dbus_paths_sync(service, paths, nullptr, nullptr, &e);
  // Both observations are taken before the helper unlocks the keyring, and are judged only after
  // it is usable again.
  const bool still_locked = kestrova::testing::default_collection_locked() == true;
  const bool prompter_started = kestrova::testing::bus_name_has_owner("org.gnome.keyring.SystemPrompter") ||
                                kestrova::testing::bus_name_has_owner("org.gnome.keyring.PrivatePrompter");
  ASSERT_TRUE(kestrova::testing::unlock_default_collection(std::getenv("KESTROVA_KEYRING_PASSWORD"), &message))
      << message;
  g_free(path);
  g_object_unref(service);

  EXPECT_LE(unlocked, 0);
  // Stops the test before the message is read through a null pointer, should the unlock have
  // reported no error.
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->message, linux_platform::kPromptRefusedMessage);
  g_error_free(e);
  EXPECT_TRUE(still_locked);
  EXPECT_FALSE(prompter_started);
}

}  // namespace
}  // namespace kestrova::secure_store
