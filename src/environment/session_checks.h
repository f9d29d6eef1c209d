#pragma once
// What kind of session the application runs in, as far as lockdown and the
// site depend on it: whether the display server its window is on is itself
// shown inside another display (then the test window covers only that inner
// display's window, and programs on the outer one are out of every check's
// reach), and whether it is the kiosk test session or a desktop.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/snapshot.h"
#include "ports/display_nesting.h"
#include "ports/display_session.h"

namespace kestrova::environment {

// The other display the window's display server is shown in; nothing when
// it is shown in none, or when that cannot be read (NESTING absent or
// failing). SESSION tells which display server the window is on (absent:
// X11).
std::optional<ports::NestedDisplay> detect_nested_display(const ports::DisplayNesting* nesting,
                                                          const ports::DisplaySession* session);

inline constexpr std::string_view kNestedDisplayPrefix = "nested-display: ";

// "nested-display: " and what is shown inside what, for lockdown_enter's
// refusal.
std::string nested_display_error(const ports::NestedDisplay& nested);

enum class SessionKind { TestSession, Desktop };

// "test-session" or "desktop", as pages are told.
constexpr std::string_view session_kind_name(SessionKind kind) {
  return kind == SessionKind::TestSession ? "test-session" : "desktop";
}

// The kiosk test session: the application was started as that session
// starts it (STARTED_AS_TEST_SESSION), its compositor is cage by its trusted
// program file, and that compositor is shown inside no other display. The
// option alone is anyone's to give, on any desktop: everything else is a
// desktop.
SessionKind detect_session_kind(bool started_as_test_session, const desktop::Snapshot& snapshot, bool nested);

}  // namespace kestrova::environment
