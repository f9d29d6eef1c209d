#pragma once
// The web view of a window. May be called from any thread.

#include "base/result.h"
#include "url/url.h"

namespace kestrova::webview {

class Window;

class WebView {
 public:
  virtual ~WebView() = default;

  virtual Window& window() = 0;
  // The URL of the page the view shows now, or the web view's error text when it
  // cannot be read (no page yet, an unparsable address).
  virtual Result<url::Url> current_url() = 0;
  // Starts loading URL in the view.
  virtual Status navigate(const url::Url& url) = 0;
};

}  // namespace kestrova::webview
