#pragma once
// Events from native code to page scripts. Sending may be done from any
// thread and never blocks: the event is handed to the main thread, which
// delivers it only to pages that hold the event permission at that moment.
// Delivery failures are silent.

#include <string>
#include <string_view>

namespace kestrova::webview {

// Event names are a scheme, "://" and a name: letters, digits, '-', '/',
// ':' and '_', not empty.
inline bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

class EventSink {
 public:
  virtual ~EventSink() = default;

  // PAYLOAD_JSON is one JSON value; page handlers receive it parsed.
  // To the pages of the window labelled WINDOW_LABEL.
  virtual void emit_to(std::string_view window_label, std::string_view name, std::string payload_json) = 0;
  // To every page of the application.
  virtual void emit_all(std::string_view name, std::string payload_json) = 0;
};

}  // namespace kestrova::webview
