#pragma once
// The one event through which pages learn what happened during lockdown:
// "lockdown://event" with a LockdownEvent as payload.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ports/webview/app.h"

namespace kestrova::lockdown {

inline constexpr std::string_view kLockdownEventName = "lockdown://event";

struct LockdownEvent {
  std::string kind;
  std::optional<std::uint64_t> away_ms;
  std::optional<std::string> detail;
  std::optional<std::uint32_t> count;
};

// Compact JSON with exactly the keys kind, awayMs, detail, count, in that
// order; absent fields are null.
std::string to_json(const LockdownEvent& event);

// To the window `main`; awayMs is null. Never blocks, never fails visibly.
void emit_lockdown_event(webview::App& app, std::string kind, std::optional<std::string> detail,
                         std::optional<std::uint32_t> count);
// The same with every field the caller gives.
void emit_lockdown_event(webview::App& app, const LockdownEvent& event);
// To every page of the application.
void broadcast_lockdown_event(webview::App& app, const LockdownEvent& event);

}  // namespace kestrova::lockdown
