#pragma once
// The start page's files, embedded compressed in the executable.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrova::config {

struct Asset {
  std::string_view key;                       // "/index.html"
  std::string_view mime_type;                 // "text/html"
  std::span<const unsigned char> compressed;  // Brotli
};

// The asset stored under KEY ("/index.html"), or nothing.
std::optional<Asset> find_asset(std::string_view key);
// Decompressed bytes of an asset; nothing when the data is damaged.
std::optional<std::string> decode_asset(const Asset& asset);
// CSP hash sources to add to script-src when serving KEY ("'sha256-...'").
std::span<const std::string> csp_hashes_for(std::string_view key);

}  // namespace kestrova::config
