/*
 * Answers two questions about the session: what the window's display is nested in, and whether
 * this is the kiosk session. The answer to the first is meant to reach the second as its nested
 * flag. Each condition that is not met or cannot be established leads to the plain answer, no
 * nesting or a desktop.
 */
#include "environment/session_checks.h"

#include "base/text.h"

namespace kestrova::environment {

std::optional<ports::NestedDisplay> detect_nested_display(const ports::DisplayNesting* nesting,
                                                          const ports::DisplaySession* session) {
  if (nesting == nullptr) return std::nullopt;
  const ports::DisplayServer server =
      session != nullptr ? session->session().display_server : ports::DisplayServer::X11;
  Result<std::optional<ports::NestedDisplay>> nested = nesting->nested_in(server);
  // The outer layer tells a failed query, the inner one a display that is not nested; both end as
  // nothing.
  if (!nested) return std::nullopt;
  return *nested;
}

std::string nested_display_error(const ports::NestedDisplay& nested) {
  return std::string(kNestedDisplayPrefix) + "the test window's display (" + text::to_valid_utf8(nested.server) +
         ") is shown inside another display (" + text::to_valid_utf8(nested.host) + ")";
}

SessionKind detect_session_kind(bool started_as_test_session, const desktop::Snapshot& snapshot, bool nested) {
  // The flags are tested first, so the snapshot is consulted only when they leave the question
  // open.
  if (!started_as_test_session || nested) return SessionKind::Desktop;
  const std::optional<int32_t> compositor = snapshot.compositor_pid();
  if (!compositor) return SessionKind::Desktop;
  return snapshot.system_program_name(*compositor) == "cage" ? SessionKind::TestSession : SessionKind::Desktop;
}

}  // namespace kestrova::environment
