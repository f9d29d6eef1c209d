#pragma once
// The windows pages open (an outside host, about:blank): plain windows whose
// web views share the opener's web process, as the engine requires, under
// the second-window navigation policy, and closed all at once when a test
// begins. Main thread only.

#include <cstddef>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "adapters/gtk/navigation_signals.h"

namespace kestrova::gtk {

class SecondWindows {
 public:
  // LISTENER must outlive every window.
  explicit SecondWindows(webview::Listener& listener);
  ~SecondWindows();
  SecondWindows(const SecondWindows&) = delete;
  SecondWindows& operator=(const SecondWindows&) = delete;

  // The web view of a new window for a page of OPENER; it shows itself once
  // the engine has loaded what it is for.
  WebKitWebView* open(WebKitWebView* opener);
  // Closes every second window.
  void close_all();
  std::size_t count() const { return windows_.size(); }

 private:
  static void forget(GtkWidget* window, gpointer self);

  webview::Listener& listener_;
  OpenWindow open_;  // the windows second windows open are second windows too
  std::vector<GtkWidget*> windows_;
};

}  // namespace kestrova::gtk
