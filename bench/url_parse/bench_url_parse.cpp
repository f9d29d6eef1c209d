// bench_url_parse [--seconds S] urltestdata.json
// Parses every input of the URL test data (against its base, parsed first,
// when the case has one) over and over for about S seconds (default 3) and
// prints "urls_per_second N" (one URL = one case: the base parse, if any,
// plus the input parse), the same unit as node_url_parse.js.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::cerr << "usage: bench_url_parse [--seconds S] urltestdata.json\n";
    return 2;
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<Case> cases;
  for (const auto& test : nlohmann::json::parse(text.str())) {
    if (!test.is_object()) continue;
    Case c{test["input"].get<std::string>(), std::nullopt};
    if (test.contains("base") && !test["base"].is_null()) c.base = test["base"].get<std::string>();
    cases.push_back(std::move(c));
  }

  using Clock = std::chrono::steady_clock;
  std::size_t urls = 0, ok = 0, href_bytes = 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  do {
    for (int round = 0; round < 20; ++round) {
      for (const Case& c : cases) {
        if (c.base) {
          const kestrova::Result<kestrova::url::Url> base = kestrova::url::parse(*c.base);
          if (base.ok()) {
            const kestrova::Result<kestrova::url::Url> url = kestrova::url::parse(c.input, &base.value());
            if (url.ok()) {
              ++ok;
              href_bytes += url->href().size();
            }
          }
        } else {
          const kestrova::Result<kestrova::url::Url> url = kestrova::url::parse(c.input);
          if (url.ok()) {
            ++ok;
            href_bytes += url->href().size();
          }
        }
        ++urls;
      }
    }
  } while (Clock::now() < deadline);
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("cases %zu, parsed %zu URLs (%zu valid, %zu href bytes) in %.2f s\n", cases.size(), urls, ok, href_bytes,
              elapsed);
  std::printf("urls_per_second %.0f\n", static_cast<double>(urls) / elapsed);
  return 0;
}
