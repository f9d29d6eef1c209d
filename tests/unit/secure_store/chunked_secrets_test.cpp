#include "secure_store/chunked_secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_secret_items.h"
#include "ports/storage_errors.h"
#include "secure_store/secure_commands.h"

namespace kestrova::secure_store {
namespace {

using testing::FakeSecretItems;
using Names = std::vector<std::string>;

std::string text_of_size(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

TEST(SecretStore, StoresEachValueAsPiecesAndIndexAndReadsItBack) {
  struct Case {
    const char* name;
    std::string value;
    Names items;
  };
  const std::vector<Case> cases = {
      {"empty", "", {"k"}},
      {"short", "hello", {"k", "k#0"}},
      {"1800 bytes", text_of_size(1800), {"k", "k#0"}},
      {"1801 bytes", text_of_size(1801), {"k", "k#0", "k#1"}},
      {"2-byte char at the cut", std::string(1799, 'x') + "\xC3\xA9", {"k", "k#0", "k#1"}},
  };
  for (const auto& c : cases) {
    FakeSecretItems store;
    ASSERT_TRUE(store_secret(store, "k", c.value).ok()) << c.name;
    EXPECT_EQ(store.names(), c.items) << c.name;
    EXPECT_EQ(store.items["k"], "chunks:" + std::to_string(c.items.size() - 1)) << c.name;
    // The index is the last item written.
    EXPECT_EQ(store.calls.back(), "write k") << c.name;
    auto loaded = load_secret(store, "k");
    ASSERT_TRUE(loaded.ok()) << c.name;
    EXPECT_EQ(*loaded, std::optional<std::string>(c.value)) << c.name;
  }
}

TEST(SecretStore, PieceBoundaryMovesBackBeforeASplitCharacter) {
  FakeSecretItems store;
  ASSERT_TRUE(store_secret(store, "k", std::string(1799, 'x') + "\xC3\xA9").ok());
  EXPECT_EQ(store.items["k#0"], std::string(1799, 'x'));
  EXPECT_EQ(store.items["k#1"], "\xC3\xA9");
}

TEST(SecretStore, ShorterValueAfterALongerOneLeavesNoOldPiece) {
  FakeSecretItems store;
  ASSERT_TRUE(store_secret(store, "k", text_of_size(5000)).ok());
  EXPECT_EQ(store.names(), (Names{"k", "k#0", "k#1", "k#2"}));
  ASSERT_TRUE(store_secret(store, "k", "short").ok());
  EXPECT_EQ(store.names(), (Names{"k", "k#0"}));
  EXPECT_EQ(*load_secret(store, "k"), std::optional<std::string>("short"));
}

TEST(SecretStore, AbsentAndDamagedKeysReadAsNothing) {
  FakeSecretItems store;
  EXPECT_EQ(*load_secret(store, "never"), std::nullopt);
  EXPECT_EQ(*chunk_count(store, "never"), std::nullopt);

  ASSERT_TRUE(store_secret(store, "k", text_of_size(4000)).ok());
  store.items.erase("k#1");  // deleted by hand
  EXPECT_EQ(*load_secret(store, "k"), std::nullopt);

  // A plain value under the key is not an index.
  store.items["plain"] = "just text";
  EXPECT_EQ(*load_secret(store, "plain"), std::nullopt);
}

TEST(SecretStore, RemoveDeletesIndexedPiecesSkippingMissingOnesThenTheIndex) {
  FakeSecretItems store;
  ASSERT_TRUE(store_secret(store, "k", text_of_size(6000)).ok());
  store.items.erase("k#1");
  store.items["other"] = "chunks:0";
  ASSERT_TRUE(remove_secret(store, "k").ok());
  EXPECT_EQ(store.names(), (Names{"other"}));
  EXPECT_EQ(store.calls.back(), "remove k");
}

TEST(SecretStore, MalformedIndexIsRemovedAloneLeavingStrayPieces) {
  for (std::string index : {"chunks:", "chunks:-2", "chunks: 2", "garbage"}) {
    FakeSecretItems store;
    store.items = {{"k", index}, {"k#0", "a"}, {"k#1", "b"}};
    EXPECT_EQ(*load_secret(store, "k"), std::nullopt) << index;
    ASSERT_TRUE(remove_secret(store, "k").ok()) << index;
    EXPECT_EQ(store.names(), (Names{"k#0", "k#1"})) << index;
  }
}

TEST(SecretStore, RemovingAnIndexWithAnAbsurdCountEnds) {
  FakeSecretItems store;
  store.items = {{"k", "chunks:18446744073709551615"}, {"k#0", "a"}, {"k#1", "b"}};
  ASSERT_TRUE(remove_secret(store, "k").ok());
  EXPECT_TRUE(store.items.empty());
  EXPECT_LT(store.calls.size(), 100u);
}

TEST(SecretStore, EmptyKeyFailsEveryOperationWithoutTouchingStorage) {
  FakeSecretItems store;
  const std::string expected(ports::kEmptyKeyError);
  EXPECT_EQ(chunk_count(store, "").error(), expected);
  EXPECT_EQ(load_secret(store, "").error(), expected);
  EXPECT_EQ(store_secret(store, "", "v").error(), expected);
  EXPECT_EQ(remove_secret(store, "").error(), expected);
  EXPECT_TRUE(store.calls.empty());
}

TEST(SecretStore, DataThatIsNotUtf8IsAnError) {
  FakeSecretItems store;
  store.items = {
      {"bad-index", "chunks:\xFF"}, {"bad-piece", "chunks:2"}, {"bad-piece#0", "ok"}, {"bad-piece#1", "\xC3"}};
  EXPECT_EQ(load_secret(store, "bad-index").error(), ports::kNotUtf8Error);
  EXPECT_EQ(load_secret(store, "bad-piece").error(), ports::kNotUtf8Error);
}

TEST(SecretStore, StorageFailuresEndTheOperationWithTheirText) {
  const std::string value = text_of_size(4000);  // three pieces
  // store: find k, remove k, write k#0, write k#1, write k#2, write k
  for (std::size_t failing = 0; failing < 6; ++failing) {
    FakeSecretItems store;
    store.fail_at_call = failing;
    auto stored = store_secret(store, "k", value);
    ASSERT_FALSE(stored.ok()) << failing;
    EXPECT_EQ(stored.error(), store.failure_text) << failing;
    // Whatever was left behind, there is no index: the key reads as absent.
    store.fail_at_call.reset();
    EXPECT_EQ(*load_secret(store, "k"), std::nullopt) << failing;
  }
  FakeSecretItems store;
  ASSERT_TRUE(store_secret(store, "k", value).ok());
  store.calls.clear();
  store.fail_at_call = 2;  // find k, find k#0, find k#1
  EXPECT_EQ(load_secret(store, "k").error(), store.failure_text);
  store.calls.clear();
  store.fail_at_call = 1;  // find k, remove k#0
  EXPECT_EQ(remove_secret(store, "k").error(), store.failure_text);
}

TEST(SecureCommands, AnswerJsonValues) {
  FakeSecretItems store;
  EXPECT_EQ(secure_get(store, "k")->dump(), "null");
  EXPECT_EQ(secure_set(store, "k", "")->dump(), "null");
  EXPECT_EQ(secure_get(store, "k")->dump(), "\"\"");
  EXPECT_EQ(secure_set(store, "k", "v\xC3\xA9\"")->dump(), "null");
  EXPECT_EQ(secure_get(store, "k")->dump(), "\"v\xC3\xA9\\\"\"");
  EXPECT_EQ(secure_remove(store, "k")->dump(), "null");
  EXPECT_EQ(secure_get(store, "k")->dump(), "null");
  EXPECT_TRUE(store.items.empty());
  EXPECT_EQ(secure_get(store, "").error(), ports::kEmptyKeyError);
  EXPECT_EQ(secure_set(store, "", "v").error(), ports::kEmptyKeyError);
  EXPECT_EQ(secure_remove(store, "").error(), ports::kEmptyKeyError);
}

}  // namespace
}  // namespace kestrova::secure_store
