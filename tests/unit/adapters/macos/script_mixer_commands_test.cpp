// The levels commands through the script mixer, with a stub in place of the
// system's script runner.

#include <gtest/gtest.h>

#include <string>

#include "adapters/macos/levels_script.h"
#include "levels/levels_commands.h"
#include "stub_runner.h"

namespace kestrova::macos {
namespace {

using levels::levels_full;
using levels::levels_restore;
using levels::SavedLevels;

void expect_null(const Result<nlohmann::json>& result) {
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_null());
}

// The whole road through the script mixer, with a stub in place of the
// system's script runner that answers the reading script with fixed levels.
TEST(ScriptMixerCommands, FullThenRestoreRunsTheExpectedScripts) {
  testing_support::StubRunner stub(
      "case \"$2\" in *'get volume settings'*) printf 'output=37\\noutput_muted=false\\ninput=50\\n';; esac");
  ScriptMixer mixer(stub.path());
  SavedLevels saved;
  expect_null(levels_full(mixer, saved));
  expect_null(levels_restore(mixer, saved));
  expect_null(levels_restore(mixer, saved));

  const std::string restore =
      "try\n  set volume output volume 37\nend try\n"
      "try\n  set volume without output muted\nend try\n"
      "try\n  set volume input volume 50\nend try\n";
  EXPECT_EQ(stub.file("scripts"), std::string(READ_LEVELS_SCRIPT) + "\n--\n" + std::string(FULL_LEVELS_SCRIPT) +
                                      "\n--\n" + restore + "\n--\n");
}

TEST(ScriptMixerCommands, NothingReadMeansNoRestoreScript) {
  testing_support::StubRunner stub("exit 1");
  ScriptMixer mixer(stub.path());
  SavedLevels saved;
  expect_null(levels_full(mixer, saved));
  expect_null(levels_restore(mixer, saved));
  EXPECT_EQ(stub.file("scripts"),
            std::string(READ_LEVELS_SCRIPT) + "\n--\n" + std::string(FULL_LEVELS_SCRIPT) + "\n--\n");
}

TEST(ScriptMixerCommands, OnlyOutputReadRestoresOnlyOutput) {
  testing_support::StubRunner stub("case \"$2\" in *'get volume settings'*) echo output=12;; esac");
  ScriptMixer mixer(stub.path());
  SavedLevels saved;
  expect_null(levels_full(mixer, saved));
  expect_null(levels_restore(mixer, saved));
  std::string scripts = stub.file("scripts");
  EXPECT_TRUE(scripts.ends_with("--\ntry\n  set volume output volume 12\nend try\n\n--\n")) << scripts;
}

}  // namespace
}  // namespace kestrova::macos
