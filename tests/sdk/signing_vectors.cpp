// Writes the signing vectors the server-side verifiers are checked against,
// made by the application's own signing code: its input rules, its canonical
// message and its HMAC, under a test key drawn afresh for every run.
//
//   signing_vectors OUT.json
//
// The file: {"key": 128 hex digits, "vectors": [...]}, each vector the four
// inputs (ts as decimal text, since it may not fit a JavaScript number) and
// either "message" and "signature", or "error" with the application's text.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "secure_store/hmac_sha256.h"
#include "secure_store/request_signing.h"

namespace {

using kestrova::secure_store::SignatureRequest;

struct Case {
  std::string method;
  std::string path;
  std::uint64_t ts;
  std::string nonce;
};

const std::string kNonce = "0123456789abcdef";

std::vector<Case> cases() {
  const std::string nonce64(64, 'a');
  return {
      // Accepted: the rules' edges, case of the method, numbers past 2^53,
      // raw spaces, non-ASCII and characters JSON must escape.
      {"post", "/api/x", 42, kNonce},
      {"get", "/", 0, "deadbeef"},
      {"GET", "/", 0, "deadbeef"},
      {"PATCH", "/a b/café", 1700000000, nonce64},
      {"Abcdefghij", "/" + std::string(2047, 'p'), 18446744073709551615ULL, kNonce},
      {"Delete", "/api/\xC3\xBC/\xE6\x97\xA5\xE6\x9C\xAC", 9007199254740993ULL, kNonce},
      {"put", "/q%3Fx\"\\!\xC2\xA0~", 1, "ffffffff"},
      {"options", "/\xF0\x9F\x98\x80/" + std::string(2042, 'x'), 1234567890123ULL, kNonce},
      // Refused, one rule at a time, then the first broken rule deciding.
      {"", "/", 1, kNonce},
      {"ABCDEFGHIJK", "/", 1, kNonce},
      {"GE-T", "/", 1, kNonce},
      {"G\xC3\x89T", "/", 1, kNonce},
      {"GET", "", 1, kNonce},
      {"GET", "api/x", 1, kNonce},
      {"GET", "/a?b", 1, kNonce},
      {"GET", "/a#b", 1, kNonce},
      {"GET", "/" + std::string(2048, 'p'), 1, kNonce},
      {"GET", "/a\tb", 1, kNonce},
      {"GET",
       "/a\x7F"
       "b",
       1, kNonce},
      {"GET",
       "/a\xC2\x85"
       "b",
       1, kNonce},
      {"GET",
       "/a\xC2\x9F"
       "b",
       1, kNonce},
      {"GET", "/", 1, "0123456"},
      {"GET", "/", 1, std::string(65, 'a')},
      {"GET", "/", 1, "0123456789ABCDEF"},
      {"GET", "/", 1, "0123456789abcdeg"},
      {"GE T", "/", 1, "xyz"},
      {"GET", "/a?", 1, "xyz"},
  };
}

std::vector<unsigned char> random_key() {
  std::random_device device;
  std::vector<unsigned char> key(64);
  for (auto& byte : key) byte = static_cast<unsigned char>(device() & 0xff);
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
    return 2;
  }
  const auto key = random_key();
  nlohmann::ordered_json out;
  out["key"] = kestrova::secure_store::lower_hex(key);
  out["vectors"] = nlohmann::ordered_json::array();
  for (const Case& c : cases()) {
    const SignatureRequest request{c.method, c.path, c.ts, c.nonce};
    nlohmann::ordered_json vector;
    vector["method"] = c.method;
    vector["path"] = c.path;
    vector["ts"] = std::to_string(c.ts);
    vector["nonce"] = c.nonce;
    if (auto checked = kestrova::secure_store::check_signature_request(request); !checked.ok()) {
      vector["error"] = checked.error();
    } else {
      auto signature = kestrova::secure_store::signature_with_key(key, request);
      if (!signature.ok()) {
        std::fprintf(stderr, "signing failed: %s\n", signature.error().c_str());
        return 1;
      }
      vector["message"] = kestrova::secure_store::canonical_message(request);
      vector["signature"] = *signature;
    }
    out["vectors"].push_back(std::move(vector));
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.dump(1) << '\n';
  if (!file.flush()) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu vectors written to %s\n", out["vectors"].size(), argv[1]);
  return 0;
}
