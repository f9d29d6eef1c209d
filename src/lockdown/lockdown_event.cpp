/*
 * Turns lockdown events into JSON text and sends them to the main window or to every page.
 * Exceptions from building or sending the text stop here, so callers get no sign of a lost event.
 */
#include "lockdown/lockdown_event.h"

#include <nlohmann/json.hpp>

#include "config/app_config.h"

namespace kestrova::lockdown {

std::string to_json(const LockdownEvent& event) {
  nlohmann::ordered_json out;
  out["kind"] = event.kind;
  // Both branches build a JSON value so the conditional has one type; an away time of 1500 gives
  // 1500, an unset one null.
  out["awayMs"] = event.away_ms ? nlohmann::ordered_json(*event.away_ms) : nlohmann::ordered_json(nullptr);
  out["detail"] = event.detail ? nlohmann::ordered_json(*event.detail) : nlohmann::ordered_json(nullptr);
  out["count"] = event.count ? nlohmann::ordered_json(*event.count) : nlohmann::ordered_json(nullptr);
  // Invalid UTF-8 in a text field is replaced; the default handler would throw and the event would
  // be lost.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void emit_lockdown_event(webview::App& app, std::string kind, std::optional<std::string> detail,
                         std::optional<std::uint32_t> count) {
  emit_lockdown_event(app, LockdownEvent{std::move(kind), std::nullopt, std::move(detail), count});
}

void emit_lockdown_event(webview::App& app, const LockdownEvent& event) {
  try {
    app.events().emit_to(config::kMainWindow, kLockdownEventName, to_json(event));
  } catch (...) {
    // Sending an event never fails from the sender's point of view.
  }
}

void broadcast_lockdown_event(webview::App& app, const LockdownEvent& event) {
  try {
    app.events().emit_all(kLockdownEventName, to_json(event));
  } catch (...) {
  }
}

}  // namespace kestrova::lockdown
