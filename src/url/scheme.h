#pragma once
// Special schemes and their default ports.

#include <cstdint>
#include <string_view>

namespace kestrova::url {

enum class SchemeType : std::uint8_t { kNotSpecial, kHttp, kHttps, kWs, kWss, kFtp, kFile };

inline SchemeType scheme_type(std::string_view scheme) {
  switch (scheme.size()) {
    case 2: return scheme == "ws" ? SchemeType::kWs : SchemeType::kNotSpecial;
    case 3:
      if (scheme == "wss") return SchemeType::kWss;
      if (scheme == "ftp") return SchemeType::kFtp;
      return SchemeType::kNotSpecial;
    case 4:
      if (scheme == "http") return SchemeType::kHttp;
      if (scheme == "file") return SchemeType::kFile;
      return SchemeType::kNotSpecial;
    case 5: return scheme == "https" ? SchemeType::kHttps : SchemeType::kNotSpecial;
    default: return SchemeType::kNotSpecial;
  }
}

// The default port, or -1 when the scheme has none.
inline int default_port(SchemeType type) {
  switch (type) {
    case SchemeType::kHttp:
    case SchemeType::kWs: return 80;
    case SchemeType::kHttps:
    case SchemeType::kWss: return 443;
    case SchemeType::kFtp: return 21;
    default: return -1;
  }
}

}  // namespace kestrova::url
