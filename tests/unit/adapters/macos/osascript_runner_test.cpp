/*
 * Runs run_osascript against a stub executable and checks both sides of the call: the arguments
 * the child process received, and how its exit status and output turn into the optional string.
 */
#include "adapters/macos/osascript_runner.h"

#include <gtest/gtest.h>

#include <string>

#include "stub_runner.h"

namespace kestrova::macos {
namespace {

using testing_support::StubRunner;

// The text is full of shell syntax, so a shell in between would alter arg2 or the count of 2.
TEST(RunOsascript, PassesTheScriptAsOneArgumentWithoutAShell) {
  StubRunner stub("printf 'output=37\\ninput=50\\n'");
  const std::string script = "say \"hi\" & $(touch /tmp/x) `id`; 'q'\nline two";
  EXPECT_EQ(run_osascript(script, stub.path()), "output=37\ninput=50\n");
  EXPECT_EQ(stub.file("argc"), "2");
  EXPECT_EQ(stub.file("arg1"), "-e");
  EXPECT_EQ(stub.file("arg2"), script);
}

// Output printed before a non-zero exit or a fatal signal is dropped, and a program that does not
// exist also gives nullopt.
TEST(RunOsascript, FailureGivesNothing) {
  StubRunner failing("echo output=37; exit 1");
  EXPECT_EQ(run_osascript("x", failing.path()), std::nullopt);
  StubRunner killed("echo output=37; kill -9 $$");
  EXPECT_EQ(run_osascript("x", killed.path()), std::nullopt);
  EXPECT_EQ(run_osascript("x", killed.dir() + "/missing"), std::nullopt);
}

TEST(RunOsascript, EmptyOutputIsNotNothing) {
  StubRunner silent("echo noise >&2; exit 0");
  EXPECT_EQ(run_osascript("x", silent.path()), "");
}

// Octal 377 and a lone 303 lead byte are invalid UTF-8; each becomes U+FFFD, the bytes EF BF BD.
TEST(RunOsascript, ReplacesInvalidUtf8InTheOutput) {
  StubRunner stub("printf 'a\\377b\\303'");
  EXPECT_EQ(run_osascript("x", stub.path()),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

// 200000 bytes exceed the usual pipe buffer, so the child blocks unless its output is read while
// it runs.
TEST(RunOsascript, ReadsOutputLargerThanAPipe) {
  StubRunner stub("head -c 200000 /dev/zero | tr '\\0' 'x'");
  std::optional<std::string> out = run_osascript("x", stub.path());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 200000u);
}

}  // namespace
}  // namespace kestrova::macos
