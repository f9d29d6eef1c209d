#pragma once
// The web view as a whole: its windows, event emission, the opener and
// the main-thread queue. One instance lives for the whole process.

#include <string_view>

#include "ports/webview/events.h"
#include "ports/webview/main_thread.h"
#include "ports/webview/opener.h"
#include "ports/webview/web_view.h"
#include "ports/webview/window.h"

namespace kestrova::webview {

class App {
 public:
  virtual ~App() = default;

  // The window labelled LABEL, or nullptr. Windows, once created, live until
  // the process ends, so the pointer may be kept.
  virtual Window* find_window(std::string_view label) = 0;
  virtual EventSink& events() = 0;
  virtual Opener& opener() = 0;
  virtual MainThread& main_thread() = 0;
};

}  // namespace kestrova::webview
