#pragma once
// Deep links: the one waiting for a page, and whether the page now shown
// takes further links as events. Shared by the main thread and the
// command threads for the life of the process.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova::shell {

struct DeepLinkState {
  // The last accepted link no page has taken yet, in canonical form. Hold the
  // mutex for one read or write only, never while sending an event or
  // touching a window.
  std::mutex pending_deep_link_mutex;
  std::optional<std::string> pending_deep_link;
  // The pending link whose page the start page was last told to open, under
  // the same mutex. The link stays pending until the start page actually
  // leaves for the site: a probe that fails must not use it up.
  std::optional<std::string> offered_deep_link;

  // Cleared (by exchange) whenever a page starts loading in the main window.
  std::atomic<bool> deep_link_delivery{false};
};

}  // namespace kestrova::shell
