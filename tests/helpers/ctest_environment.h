#pragma once
// ctest adds variables of its own to every test's environment
// (CTEST_INTERACTIVE_DEBUG_MODE, DASHBOARD_TEST_FROM_CTEST). No desktop
// session sets them, so a program started with them is judged as the
// user's, whatever file it runs: tests that start real programs and expect
// a system program to be recognised drop them first, as a session would
// never have had them. Include once per test program.

#include <cstdlib>

namespace kestrova::testing {

inline const bool ctest_environment_dropped = [] {
  ::unsetenv("CTEST_INTERACTIVE_DEBUG_MODE");
  ::unsetenv("DASHBOARD_TEST_FROM_CTEST");
  return true;
}();

}  // namespace kestrova::testing
