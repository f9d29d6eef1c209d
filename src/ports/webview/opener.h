#pragma once
// Opens a URI with the desktop's default handler for it, where there is a
// desktop to hand it to.

#include <string_view>

#include "base/result.h"

namespace kestrova::webview {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_uri(std::string_view uri) = 0;
  // Whether a link handed over reaches a program of the desktop. In the kiosk
  // test session there is none but this application: a link handed there
  // would open a program over the test, so nothing is handed over at all.
  virtual bool reaches_desktop() const = 0;
};

}  // namespace kestrova::webview
