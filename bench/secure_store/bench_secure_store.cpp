// Storing and loading a 10 000-byte value through the secret store against a
// floor of the same item operations made directly with libsecret's password
// calls, in the same run on the same keyring; then signatures per second.

#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/linux/secret_service_items.h"
#include "secure_store/chunked_secrets.h"
#include "secure_store/chunking.h"
#include "secure_store/request_signing.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ss = kestrova::secure_store;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

const SecretSchema* schema() {
  static const SecretSchema* s =
      secret_schema_new("com.kestrova.app.Item", SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                        SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return s;
}

GHashTable* attributes(const std::string& account) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(t, const_cast<char*>("service"), g_strdup("com.kestrova.app"));
  g_hash_table_insert(t, const_cast<char*>("account"), g_strdup(account.c_str()));
  return t;
}

bool raw_lookup(const std::string& account, std::string* out) {
  GHashTable* a = attributes(account);
  GError* e = nullptr;
  gchar* p = secret_password_lookupv_sync(schema(), a, nullptr, &e);
  g_hash_table_unref(a);
  if (e != nullptr) {
    std::fprintf(stderr, "lookup failed: %s\n", e->message);
    std::exit(1);
  }
  if (p != nullptr && out != nullptr) *out += p;
  secret_password_free(p);
  return p != nullptr;
}

void raw_clear(const std::string& account) {
  GHashTable* a = attributes(account);
  GError* e = nullptr;
  secret_password_clearv_sync(schema(), a, nullptr, &e);
  g_hash_table_unref(a);
  if (e != nullptr) {
    std::fprintf(stderr, "clear failed: %s\n", e->message);
    std::exit(1);
  }
}

void raw_store(const std::string& account, const std::string& data) {
  GHashTable* a = attributes(account);
  GError* e = nullptr;
  secret_password_storev_sync(schema(), a, SECRET_COLLECTION_DEFAULT, "com.kestrova.app", data.c_str(), nullptr, &e);
  g_hash_table_unref(a);
  if (e != nullptr) {
    std::fprintf(stderr, "store failed: %s\n", e->message);
    std::exit(1);
  }
}

// The item operations the store makes for set-over-an-old-value then get:
// read the index, delete the old pieces and index, write the new pieces and
// index, read the index and the pieces.
void raw_set_and_get(const std::string& key, const std::vector<std::string_view>& pieces, std::size_t old_pieces) {
  raw_lookup(key, nullptr);
  for (std::size_t i = 0; i < old_pieces; ++i) raw_clear(ss::piece_name(key, i));
  raw_clear(key);
  for (std::size_t i = 0; i < pieces.size(); ++i) raw_store(ss::piece_name(key, i), std::string(pieces[i]));
  raw_store(key, ss::chunk_index_value(pieces.size()));
  std::string loaded;
  raw_lookup(key, nullptr);
  for (std::size_t i = 0; i < pieces.size(); ++i) raw_lookup(ss::piece_name(key, i), &loaded);
  if (loaded.size() != 10000) {
    std::fprintf(stderr, "floor read back %zu bytes\n", loaded.size());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
  std::string value;
  for (int i = 0; value.size() < 10000; ++i) value += static_cast<char>('a' + i % 26);
  const auto pieces = ss::cut_into_pieces(value);

  auto items = kestrova::linux_platform::make_secret_service_items();
  const std::string layer_key = "bench-layer";
  const std::string floor_key = "bench-floor";
  // Warm up both paths (sessions opened, an old value in place for each).
  if (auto s = ss::store_secret(*items, layer_key, value); !s.ok()) {
    std::fprintf(stderr, "store failed: %s\n", s.error().c_str());
    return 1;
  }
  raw_set_and_get(floor_key, pieces, 0);

  std::vector<double> layer_ms, floor_ms;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    auto stored = ss::store_secret(*items, layer_key, value);
    auto loaded = ss::load_secret(*items, layer_key);
    layer_ms.push_back(ms_since(start));
    if (!stored.ok() || !loaded.ok() || *loaded != value) {
      std::fprintf(stderr, "layer round %d failed\n", r);
      return 1;
    }
    start = Clock::now();
    raw_set_and_get(floor_key, pieces, pieces.size());
    floor_ms.push_back(ms_since(start));
  }
  (void)ss::remove_secret(*items, layer_key);
  for (std::size_t i = 0; i < pieces.size(); ++i) raw_clear(ss::piece_name(floor_key, i));
  raw_clear(floor_key);

  const double layer = median(layer_ms);
  const double floor = median(floor_ms);
  std::printf("secret store, set over an old value + get, 10000 bytes (%zu pieces + index), %d rounds:\n",
              pieces.size(), rounds);
  std::printf("  store layer      median %8.2f ms\n", layer);
  std::printf("  raw libsecret    median %8.2f ms  (same %zu look-ups, %zu deletes, %zu writes)\n", floor,
              pieces.size() + 2, pieces.size() + 1, pieces.size() + 1);
  std::printf("  ratio            %8.2fx  (target <= 1.20x)\n", layer / floor);

  const ss::SignatureRequest request{"post", "/api/v1/attempts/123/answers", 1700000000000ULL, "0123456789abcdef"};
  const int signatures = 200000;
  const auto start = Clock::now();
  std::size_t sink = 0;
  for (int i = 0; i < signatures; ++i) sink += ss::sign_request(request)->size();
  const double seconds = ms_since(start) / 1000.0;
  std::printf("sign_request: %.0f signatures/s (%d in %.2f s, %zu)\n", signatures / seconds, signatures, seconds,
              sink / signatures);
  return 0;
}
