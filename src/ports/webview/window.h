#pragma once
// A top-level window of the web view, as the rest of the program sees it. Every
// operation may be called from any thread; off the main thread the web view hops
// to it (queries wait for the answer). Failures come back as error texts.

#include <string>

#include "base/result.h"
#include "ports/webview/lockdown_controls.h"

namespace kestrova::webview {

class WebView;

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  // The one web view the window holds.
  virtual WebView& web_view() = 0;

  virtual Status unminimize() = 0;
  virtual Status show() = 0;
  virtual Status set_focus() = 0;

  // Whether the window is full screen.
  virtual Result<bool> is_fullscreen() = 0;
  // Whether the window has keyboard focus.
  virtual Result<bool> is_focused() = 0;

  // The operations lockdown makes on this window.
  virtual LockdownControls& lockdown_controls() = 0;
};

}  // namespace kestrova::webview
