// url-conformance FILE...
// Runs URL test data files through kestrova::url::parse and checks every
// case. A file whose name contains "toascii" holds domain-to-ASCII cases
// ({"input", "output"}); any other holds parser cases ({"input", "base",
// "href", ..., or "failure"}). Strings in the top-level array are comments.
// Prints each failing case, then "N passed, M failed"; exits 1 when M > 0.

#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using kestrova::Result;
using kestrova::url::Url;
using nlohmann::json;

// Parses TEXT from a heap buffer of exactly its size, so that a sanitizer
// sees any read past the end.
Result<Url> parse_exact(const std::string& text, const Url* base = nullptr) {
  auto buffer = std::make_unique<char[]>(text.size());
  std::memcpy(buffer.get(), text.data(), text.size());
  return kestrova::url::parse(std::string_view(buffer.get(), text.size()), base);
}

// JSON escapes of lone UTF-16 surrogates cannot be held in UTF-8; a
// JavaScript URL parser sees them as U+FFFD, so they are rewritten so.
std::string replace_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  auto surrogate_at = [&](std::size_t i, unsigned lo, unsigned hi) -> bool {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const unsigned v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return v >= lo && v <= hi;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out.push_back(text[i]);
      continue;
    }
    if (text[i + 1] != 'u') {
      out.append(text, i, 2);
      ++i;
      continue;
    }
    if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
      out.append(text, i, 12);
      i += 11;
    } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
      out.append("\\uFFFD");
      i += 5;
    } else {
      out.append(text, i, 6);
      i += 5;
    }
  }
  return out;
}

std::string show(const std::string& s) { return json(s).dump(); }

struct Tally {
  long passed = 0;
  long failed = 0;
};

// Compares one component; records a mismatch in PROBLEMS.
void expect(std::string& problems, const json& test, const char* key, const std::string& actual) {
  if (!test.contains(key)) return;
  const std::string expected = test[key].get<std::string>();
  if (expected != actual)
    problems += std::string("  ") + key + ": expected " + show(expected) + ", got " + show(actual) + "\n";
}

void run_parser_case(const json& test, Tally& tally) {
  const std::string input = test["input"].get<std::string>();
  const bool has_base = test.contains("base") && !test["base"].is_null();
  const std::string base_text = has_base ? test["base"].get<std::string>() : std::string();
  std::string problems;
  std::optional<Result<Url>> base;
  if (has_base) {
    base.emplace(parse_exact(base_text));
    if (!base->ok()) problems += "  base failed to parse: " + base->error() + "\n";
  }
  if (problems.empty()) {
    const Result<Url> url = parse_exact(input, has_base ? &base->value() : nullptr);
    const bool expect_failure = test.value("failure", false);
    if (expect_failure) {
      if (url.ok()) problems += "  expected failure, got " + show(url->href()) + "\n";
    } else if (!url.ok()) {
      problems += "  unexpected failure: " + url.error() + "\n";
    } else {
      const std::string hostname(url->host().value_or(""));
      const std::string port = url->port() ? std::to_string(*url->port()) : std::string();
      const std::string query(url->query().value_or(""));
      const std::string fragment(url->fragment().value_or(""));
      expect(problems, test, "href", url->href());
      expect(problems, test, "protocol", std::string(url->scheme()) + ":");
      expect(problems, test, "username", std::string(url->username()));
      expect(problems, test, "password", std::string(url->password()));
      expect(problems, test, "host", port.empty() ? hostname : hostname + ":" + port);
      expect(problems, test, "hostname", hostname);
      expect(problems, test, "port", port);
      expect(problems, test, "pathname", std::string(url->pathname()));
      expect(problems, test, "search", query.empty() ? std::string() : "?" + query);
      expect(problems, test, "hash", fragment.empty() ? std::string() : "#" + fragment);
      expect(problems, test, "origin", url->origin());
    }
  }
  if (problems.empty()) {
    ++tally.passed;
  } else {
    ++tally.failed;
    std::cout << "FAIL input " << show(input) << (has_base ? " base " + show(base_text) : std::string()) << "\n"
              << problems;
  }
}

// A domain to ASCII case: "https://" + input + "/x" parses to a URL whose
// host is the output, or fails when the output is null.
void run_toascii_case(const json& test, Tally& tally) {
  const std::string input = test["input"].get<std::string>();
  const Result<Url> url = parse_exact("https://" + input + "/x");
  std::string problems;
  if (test["output"].is_null()) {
    if (url.ok()) problems += "  expected failure, got " + show(url->href()) + "\n";
  } else {
    const std::string output = test["output"].get<std::string>();
    if (!url.ok()) {
      problems += "  unexpected failure: " + url.error() + "\n";
    } else {
      const std::string host(url->host().value_or(""));
      if (host != output) problems += "  host: expected " + show(output) + ", got " + show(host) + "\n";
      if (url->pathname() != "/x") problems += "  pathname: got " + show(std::string(url->pathname())) + "\n";
      if (url->href() != "https://" + output + "/x") problems += "  href: got " + show(url->href()) + "\n";
    }
  }
  if (problems.empty()) {
    ++tally.passed;
  } else {
    ++tally.failed;
    std::cout << "FAIL toascii input " << show(input) << "\n" << problems;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: url-conformance FILE...\n";
    return 2;
  }
  Tally tally;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      std::cerr << "cannot read " << path << "\n";
      return 2;
    }
    std::stringstream text;
    text << file.rdbuf();
    json cases;
    try {
      cases = json::parse(replace_lone_surrogates(text.str()));
    } catch (const json::exception& e) {
      std::cerr << path << ": " << e.what() << "\n";
      return 2;
    }
    const bool toascii = path.find("toascii") != std::string::npos;
    for (const json& test : cases) {
      if (!test.is_object()) continue;
      if (toascii) {
        run_toascii_case(test, tally);
      } else {
        run_parser_case(test, tally);
      }
    }
  }
  std::cout << tally.passed << " passed, " << tally.failed << " failed\n";
  return tally.failed > 0 ? 1 : 0;
}
