#pragma once
// Layout of the asset table that tools/asset_pack writes at build time.

#include <cstddef>

namespace kestrova::config::generated {

struct AssetRecord {
  const char* key;
  const char* mime_type;
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t original_size;
};

extern const AssetRecord kAssets[];
extern const std::size_t kAssetCount;
// CSP hash sources of the scripts the start page loads.
extern const char* const kStartPageScriptHashes[];
extern const std::size_t kStartPageScriptHashCount;

}  // namespace kestrova::config::generated
