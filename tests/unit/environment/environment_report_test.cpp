/*
 * Checks the JSON that secure_environment builds from a lockdown state and a set of probe
 * callbacks. One test leaves the later probes unset, the other sets them all and records the
 * calls. The dumped text is compared whole, so the order of the keys counts as much as their
 * values.
 */
#include "environment/environment_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::environment {
namespace {

TEST(SecureEnvironment, QuietMachineWithoutLockdownState) {
  // The callbacks are matched by position, so a new probe in the middle would shift the rest. An
  // empty pair of braces is an unset callback, and the last one, for assistive tools, is left out
  // altogether. Unset probes show up as null, false, "desktop" or an empty list.
  const EnvironmentProbes probes{
      [] { return std::uint32_t{1}; },
      [] { return std::optional<std::string>{}; },
      [] { return std::vector<std::string>{}; },
      [] { return std::string("x11"); },
      {},  // the machine says nothing of its debugger policy
      {},
      {},  // nor of nesting or the session's kind
      {},
  };
  // A null lockdown state is allowed and reads as lockdown false.
  EXPECT_EQ(secure_environment(nullptr, probes).dump(),
            R"({"appVersion":"2.0.0","os":"linux","keyConfigured":true,"lockdown":false,"displays":1,)"
            R"("virtualMachine":null,"remoteAccess":[],"displayServer":"x11","ptraceScope":null,"userNamespaces":null,)"
            R"("session":"desktop","nestedDisplay":false,"assistiveTools":[]})");
}

TEST(SecureEnvironment, ReportsEachProbeOnceInOrder) {
  lockdown::Lockdown state;
  state.active = true;
  std::vector<std::string> calls;
  const EnvironmentProbes probes{
      [&] {
        calls.push_back("displays");
        return std::uint32_t{3};
      },
      [&] {
        calls.push_back("vm");
        return std::optional<std::string>("VirtualBox");
      },
      [&] {
        calls.push_back("remote");
        // The repeat and the wrong order show that the report itself sorts and drops duplicates:
        // three entries come out as AnyDesk, TeamViewer.
        return std::vector<std::string>{"TeamViewer", "AnyDesk", "TeamViewer"};
      },
      [&] {
        calls.push_back("server");
        return std::string("wayland");
      },
      [&] {
        calls.push_back("ptrace");
        // Zero is a real answer and has to appear as 0; null stands for a probe that told nothing.
        return std::optional<int>(0);
      },
      [&] {
        calls.push_back("userns");
        return std::optional<bool>(true);
      },
      [&] {
        calls.push_back("nested");
        return true;
      },
      [&](bool nested) {
        // This probe is handed the answer of the nesting probe, so that one has to run first. The
        // recorded text shows that true arrived here.
        calls.push_back(nested ? "kind of a nested session" : "kind");
        return std::string("desktop");
      },
      [&] {
        calls.push_back("assistive");
        return std::vector<std::string>{"Orca", "Onboard", "Orca"};
      },
  };
  EXPECT_EQ(
      secure_environment(&state, probes).dump(),
      R"({"appVersion":"2.0.0","os":"linux","keyConfigured":true,"lockdown":true,"displays":3,)"
      R"("virtualMachine":"VirtualBox","remoteAccess":["AnyDesk","TeamViewer"],"displayServer":"wayland",)"
      R"("ptraceScope":0,"userNamespaces":true,"session":"desktop","nestedDisplay":true,"assistiveTools":["Onboard","Orca"]})");
  // One entry for each probe: a second call, a skipped probe or another order would change this
  // list.
  EXPECT_EQ(calls, (std::vector<std::string>{"displays", "vm", "remote", "server", "ptrace", "userns", "nested",
                                             "kind of a nested session", "assistive"}));
}

}  // namespace
}  // namespace kestrova::environment
