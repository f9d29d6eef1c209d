#pragma once
// Opens a URI with the desktop's default handler for it.

#include <string_view>

#include "base/result.h"

namespace kestrova::webview {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_uri(std::string_view uri) = 0;
};

}  // namespace kestrova::webview
