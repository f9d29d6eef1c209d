// The session's kind and a nested display: what is told from which facts.

#include "environment/session_checks.h"

#include <gtest/gtest.h>

#include "fakes/fake_desktop.h"

namespace kestrova::environment {
namespace {

// Gives an answer the test can set and remembers which display server it was asked about, so both
// the question and the result can be checked. The answer at the start is a successful "not
// nested", which is not the same as an error.
class FixedNesting final : public ports::DisplayNesting {
 public:
  Result<std::optional<ports::NestedDisplay>> answer = std::optional<ports::NestedDisplay>{};
  // Empty until the first question; mutable because nested_in is const.
  mutable std::optional<ports::DisplayServer> asked;
  Result<std::optional<ports::NestedDisplay>> nested_in(ports::DisplayServer server) const override {
    asked = server;
    return answer;
  }
};

class FixedSession final : public ports::DisplaySession {
 public:
  ports::DisplaySessionInfo info;
  ports::DisplaySessionInfo session() const override { return info; }
};

TEST(NestedDisplay, IsAskedOfTheWindowsDisplayServerAndAnUnreadableOneCountsAsNotNested) {
  FixedNesting nesting;
  FixedSession session;
  session.info.display_server = ports::DisplayServer::Wayland;
  EXPECT_EQ(detect_nested_display(&nesting, &session), std::nullopt);
  EXPECT_EQ(nesting.asked, ports::DisplayServer::Wayland);
  nesting.answer = std::optional<ports::NestedDisplay>{ports::NestedDisplay{"sway", "wayland-1"}};
  // A missing session does not stop the check, it only changes the server that is asked about.
  EXPECT_EQ(detect_nested_display(&nesting, nullptr), (ports::NestedDisplay{"sway", "wayland-1"}));
  EXPECT_EQ(nesting.asked, ports::DisplayServer::X11) << "no session: X11";
  // The dereference holds only because the answer set above is a nested display. In the text the
  // first name is the display the window is on, the second the one around it.
  EXPECT_EQ(nested_display_error(*detect_nested_display(&nesting, &session)),
            "nested-display: the test window's display (sway) is shown inside another display (wayland-1)");
  // A Result can tell a failure from "not nested", but the caller gets nothing for both, and also
  // when there is no nesting port at all.
  nesting.answer = error("nothing listens on X display :3");
  EXPECT_EQ(detect_nested_display(&nesting, &session), std::nullopt);
  EXPECT_EQ(detect_nested_display(nullptr, &session), std::nullopt);
}

// Only the option, cage by its trusted program file as the compositor and no
// nesting together make the test session; the option alone is anyone's.
TEST(SessionKind, TheTestSessionIsTheOptionUnderCageNotNested) {
  struct Case {
    const char* what;
    bool option;
    std::optional<std::string> compositor_program;  // nothing: a program the system does not vouch for
    bool nested;
    SessionKind expected;
  };
  // The first row meets every condition and each later row breaks exactly one, so a failing row
  // points at the condition that is no longer checked.
  const std::vector<Case> cases = {
      {"the kiosk session", true, "cage", false, SessionKind::TestSession},
      {"the option on a desktop", true, "gnome-shell", false, SessionKind::Desktop},
      {"the option under a copy of cage", true, std::nullopt, false, SessionKind::Desktop},
      {"cage nested in a desktop", true, "cage", true, SessionKind::Desktop},
      {"cage without the option", false, "cage", false, SessionKind::Desktop},
  };
  for (const Case& c : cases) {
    fakes::FakeDesktop desktop;
    // The process is called cage in each row; only the program name the system gives for it
    // changes. That is how a copy under the same name is told apart.
    desktop.table.add(50, "cage", fakes::FakeProcessTable::kUser, c.compositor_program);
    // Makes process 50 the compositor, with no clients. It has to come before the snapshot is
    // taken.
    desktop.connect_clients(50, {});
    const desktop::Snapshot snapshot(desktop.platform());
    EXPECT_EQ(detect_session_kind(c.option, snapshot, c.nested), c.expected) << c.what;
  }
  // The option is set and nothing is nested, but no process was made the compositor, so the last
  // condition cannot be met.
  fakes::FakeDesktop x11;
  EXPECT_EQ(detect_session_kind(true, desktop::Snapshot(x11.platform()), false), SessionKind::Desktop)
      << "no compositor";
}

}  // namespace
}  // namespace kestrova::environment
