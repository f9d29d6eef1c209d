// Storing and loading a 10 000-byte value through the secret store against
// the plainest way to keep those bytes in the Secret Service: one item,
// stored over the old one and looked up with libsecret's password calls, in
// the same run on the same keyring. Beside it, the store's own plan made
// with raw calls (pieces of 1800 bytes and an index: the price of the
// layout, which the stored format fixes). Then signatures per second against
// OpenSSL's one-shot HMAC of the same five lines. Each figure is a median
// over the rounds with its range.

#define SECRET_API_SUBJECT_TO_CHANGE 1
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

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

struct Spread {
  double median, min, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double m = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return {m, v.front(), v.back()};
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

// The plainest way: the whole value as one item, stored over the old one
// (libsecret replaces an item with the same attributes) and read back.
void plain_set_and_get(const std::string& key, const std::string& value) {
  raw_store(key, value);
  std::string loaded;
  raw_lookup(key, &loaded);
  if (loaded != value) {
    std::fprintf(stderr, "plain item read back %zu bytes\n", loaded.size());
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
  const std::string plain_key = "bench-plain";
  // Warm up both paths (sessions opened, an old value in place for each).
  if (auto s = ss::store_secret(*items, layer_key, value); !s.ok()) {
    std::fprintf(stderr, "store failed: %s\n", s.error().c_str());
    return 1;
  }
  raw_set_and_get(floor_key, pieces, 0);
  plain_set_and_get(plain_key, value);

  std::vector<double> layer_ms, floor_ms, plain_ms;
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
    start = Clock::now();
    plain_set_and_get(plain_key, value);
    plain_ms.push_back(ms_since(start));
  }
  (void)ss::remove_secret(*items, layer_key);
  for (std::size_t i = 0; i < pieces.size(); ++i) raw_clear(ss::piece_name(floor_key, i));
  raw_clear(floor_key);
  raw_clear(plain_key);

  const Spread layer = spread(layer_ms);
  const Spread plan = spread(floor_ms);
  const Spread plain = spread(plain_ms);
  std::printf("secret store, set over an old value + get, 10000 bytes, %d rounds (median [min-max]):\n", rounds);
  std::printf("  store layer            %8.2f ms [%.2f-%.2f]  (%zu pieces + index)\n", layer.median, layer.min,
              layer.max, pieces.size());
  std::printf("  floor: one plain item  %8.2f ms [%.2f-%.2f]  (one write, one look-up)\n", plain.median, plain.min,
              plain.max);
  std::printf("  the store's plan, raw  %8.2f ms [%.2f-%.2f]  (%zu look-ups, %zu deletes, %zu writes)\n", plan.median,
              plan.min, plan.max, pieces.size() + 2, pieces.size() + 1, pieces.size() + 1);
  std::printf("  ratio to the floor     %8.2fx  (to the raw plan %.2fx)\n", layer.median / plain.median,
              layer.median / plan.median);

  // Signing: sign_request (checks, the five lines, the key from its shares,
  // HMAC, hex) against OpenSSL's one-shot HMAC of the same lines written out
  // here, with a key of the same length, in alternating samples.
  const ss::SignatureRequest request{"post", "/api/v1/attempts/123/answers", 1700000000000ULL, "0123456789abcdef"};
  const std::string message = "KV-SB1\n1700000000000\n0123456789abcdef\nPOST\n/api/v1/attempts/123/answers";
  const unsigned char key[64] = {1, 2, 3};
  const int per_sample = 20000;
  std::vector<double> ours_rate, floor_rate;
  std::size_t sink = 0;
  for (int sample = 0; sample < 9; ++sample) {
    auto start = Clock::now();
    for (int i = 0; i < per_sample; ++i) sink += ss::sign_request(request)->size();
    ours_rate.push_back(per_sample / (ms_since(start) / 1000.0));
    start = Clock::now();
    for (int i = 0; i < per_sample; ++i) {
      unsigned char mac[EVP_MAX_MD_SIZE];
      unsigned int length = 0;
      HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
           &length);
      sink += length;
    }
    floor_rate.push_back(per_sample / (ms_since(start) / 1000.0));
  }
  const Spread ours = spread(ours_rate);
  const Spread bare = spread(floor_rate);
  std::printf(
      "sign_request: %.0f signatures/s [%.0f-%.0f]; floor, OpenSSL HMAC of the same lines: %.0f/s [%.0f-%.0f];"
      " ratio ours/floor %.2f (9 samples, %zu)\n",
      ours.median, ours.min, ours.max, bare.median, bare.min, bare.max, ours.median / bare.median, sink);
  return 0;
}
