/*
 * Looks up embedded files by exact key in the table generated at build time, and unpacks them with
 * Brotli on each decode call. A found asset only views that table, so finding copies no data,
 * while decoding returns a string the caller owns.
 */
#include "config/assets.h"

#include <brotli/decode.h>

#include <vector>

#include "config/assets_data.h"

namespace kestrova::config {

std::optional<Asset> find_asset(std::string_view key) {
  for (std::size_t i = 0; i < generated::kAssetCount; ++i) {
    const auto& record = generated::kAssets[i];
    if (key == record.key) {
      return Asset{record.key, record.mime_type, {record.compressed, record.compressed_size}};
    }
  }
  return std::nullopt;
}

std::optional<std::string> decode_asset(const Asset& asset) {
  std::size_t expected = 0;
  for (std::size_t i = 0; i < generated::kAssetCount; ++i) {
    if (asset.key == generated::kAssets[i].key) expected = generated::kAssets[i].original_size;
  }
  // Brotli writes into a buffer of fixed size, so the recorded original size must be known first;
  // an unknown key leaves it at 0.
  std::string out(expected, '\0');
  std::size_t decoded_size = out.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size,
                                              reinterpret_cast<uint8_t*>(out.data()));
  // Brotli sets decoded_size to the bytes it wrote, so a stream shorter than recorded is refused
  // too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != expected) return std::nullopt;
  return out;
}

std::span<const std::string> csp_hashes_for(std::string_view key) {
  // Built once, on first use, and kept until exit, so the returned span never dangles.
  static const std::vector<std::string> start_page_hashes = [] {
    std::vector<std::string> hashes;
    for (std::size_t i = 0; i < generated::kStartPageScriptHashCount; ++i) {
      hashes.emplace_back(generated::kStartPageScriptHashes[i]);
    }
    return hashes;
  }();
  if (key == "/index.html") return start_page_hashes;
  return {};
}

}  // namespace kestrova::config
