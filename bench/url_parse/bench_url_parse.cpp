// bench_url_parse [--seconds S] [--samples K] urltestdata.json
// Parses the inputs of the URL test data (each against its base, parsed
// first, when the case has one) for three sets, as node_url_parse.js does:
// "valid" (cases that parse; the href is read), "failing" (cases that must
// fail) and "all". Each set is timed K times (default 7) for S/K/3 seconds
// (S default 3); prints one line per set: "<set> urls_per_second r1 ... rK"
// (one URL = one case: the base parse, if any, plus the input parse).

#include <algorithm>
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
  bool failing = false;
};

std::size_t sink = 0;

void parse_once(const Case& c) {
  if (c.base) {
    const kestrova::Result<kestrova::url::Url> base = kestrova::url::parse(*c.base);
    if (!base.ok()) return;
    const kestrova::Result<kestrova::url::Url> url = kestrova::url::parse(c.input, &base.value());
    if (url.ok()) sink += url->href().size();
  } else {
    const kestrova::Result<kestrova::url::Url> url = kestrova::url::parse(c.input);
    if (url.ok()) sink += url->href().size();
  }
}

double rate(const std::vector<const Case*>& set, double seconds) {
  using Clock = std::chrono::steady_clock;
  std::size_t urls = 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  do {
    for (int round = 0; round < 20; ++round) {
      for (const Case* c : set) parse_once(*c);
      urls += set.size();
    }
  } while (Clock::now() < deadline);
  return static_cast<double>(urls) / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  int samples = 7;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::max(1, std::atoi(argv[++i]));
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::cerr << "usage: bench_url_parse [--seconds S] [--samples K] urltestdata.json\n";
    return 2;
  }
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<Case> cases;
  for (const auto& test : nlohmann::json::parse(text.str())) {
    if (!test.is_object()) continue;
    Case c{test["input"].get<std::string>(), std::nullopt, test.value("failure", false)};
    if (test.contains("base") && !test["base"].is_null()) c.base = test["base"].get<std::string>();
    cases.push_back(std::move(c));
  }
  const std::vector<std::pair<const char*, bool (*)(const Case&)>> sets = {
      {"all", [](const Case&) { return true; }},
      {"valid", [](const Case& c) { return !c.failing; }},
      {"failing", [](const Case& c) { return c.failing; }},
  };
  for (const auto& [name, member] : sets) {
    std::vector<const Case*> set;
    for (const Case& c : cases) {
      if (member(c)) set.push_back(&c);
    }
    std::printf("%s urls_per_second", name);
    for (int i = 0; i < samples; ++i) std::printf(" %.0f", rate(set, seconds / samples / 3));
    std::printf("\n");
  }
  std::fprintf(stderr, "ours: %zu cases; sink %zu\n", cases.size(), sink);
  return 0;
}
