/*
 * Drives the mixer made by make_pulse_mixer against real PulseAudio servers and checks the outcome
 * through pactl, which does not share the mixer's connection. The parameterised cases set levels
 * on the session's server, raise them with levels_full and bring them back with levels_restore;
 * one SavedLevels object carries the earlier levels from the first call to the second. The other
 * tests use a private server or an address with no server, for a missing input, a failed
 * connection and a frozen server. Each session case sets volumes and mute itself, so it does not
 * depend on what the case before it left.
 */
#include "adapters/linux/pulse_mixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "levels/levels_commands.h"
#include "pulse_test_server.h"

namespace kestrova::linux_platform {
namespace {

using levels::SavedLevels;
using ports::AudioLevels;
using testing_support::pactl;
using testing_support::PrivatePulseServer;
using testing_support::sink_muted;
using testing_support::sink_percents;
using testing_support::source_percents;

using Clock = std::chrono::steady_clock;

constexpr auto kSessionServer = "";

// A failed ASSERT returns from this helper only: it protects the dereference below, while the
// calling test carries on.
void expect_null(const Result<nlohmann::json>& result) {
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_null());
}

// Counts descriptors or threads when given a /proc/self folder. Listing /proc/self/fd opens a
// descriptor of its own, which adds the same to every count, so compare two counts and do not read
// one as an exact number.
std::size_t entries(const char* dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

struct LevelsCase {
  const char* name;
  std::vector<std::string> sink_volume;  // pactl arguments, one per channel
  bool muted;
  std::vector<std::string> source_volume;
  AudioLevels reading;  // what the mixer reads from that
  // Can differ from sink_volume: channels at 30% and 50% are read as 40, so both come back at 40.
  std::vector<int> sink_after_restore;
  std::vector<int> source_after_restore;
};

class SessionServerLevels : public testing::TestWithParam<LevelsCase> {};

// The session's default sink test_sink and default source test_source.
TEST_P(SessionServerLevels, FullThenRestore) {
  const LevelsCase& c = GetParam();
  std::vector<std::string> set_sink{"set-sink-volume", "test_sink"};
  // One argument per channel: {"30%", "50%"} gives "set-sink-volume test_sink 30% 50%". A single
  // value applies to all channels.
  set_sink.insert(set_sink.end(), c.sink_volume.begin(), c.sink_volume.end());
  pactl(kSessionServer, set_sink);
  pactl(kSessionServer, {"set-sink-mute", "test_sink", c.muted ? "1" : "0"});
  std::vector<std::string> set_source{"set-source-volume", "test_source"};
  set_source.insert(set_source.end(), c.source_volume.begin(), c.source_volume.end());
  pactl(kSessionServer, set_source);

  auto mixer = make_pulse_mixer();
  EXPECT_EQ(mixer->read_levels(), c.reading);

  SavedLevels saved;
  expect_null(levels::levels_full(*mixer, saved));
  EXPECT_EQ(sink_percents(kSessionServer, "test_sink"), (std::vector<int>{100, 100}));
  // Full volume must also clear the mute, or a sink at 100% would still be silent.
  EXPECT_FALSE(sink_muted(kSessionServer, "test_sink"));
  EXPECT_EQ(source_percents(kSessionServer, "test_source"), (std::vector<int>{100, 100}));

  expect_null(levels::levels_restore(*mixer, saved));
  EXPECT_EQ(sink_percents(kSessionServer, "test_sink"), c.sink_after_restore);
  EXPECT_EQ(sink_muted(kSessionServer, "test_sink"), c.muted);
  EXPECT_EQ(source_percents(kSessionServer, "test_source"), c.source_after_restore);
}

// A device's level is the average of its channels; above 100 % reads as 100.
// Restoring sets every channel to the saved level.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionServerLevels,
    testing::Values(
        LevelsCase{"MutedLow", {"37%"}, true, {"50%"}, {37, true, 50}, {37, 37}, {50, 50}},
        LevelsCase{"SilentAndFullInput", {"0%"}, false, {"100%"}, {0, false, 100}, {0, 0}, {100, 100}},
        LevelsCase{"UnevenChannelsAndBoost", {"30%", "50%"}, false, {"150%"}, {40, false, 100}, {40, 40}, {100, 100}}),
    [](const testing::TestParamInfo<LevelsCase>& c) { return std::string(c.param.name); });

// Without an input device the default source is the sink's monitor, which is
// not taken for an input: the input part is absent and the rest still works.
TEST(PulseMixer, SinkWithoutSource) {
  PrivatePulseServer server("load-module module-null-sink sink_name=only_sink\nset-default-sink only_sink");
  ASSERT_TRUE(server.started());
  pactl(server.address(), {"set-sink-volume", "only_sink", "20%"});
  pactl(server.address(), {"set-sink-mute", "only_sink", "1"});
  // 30% differs from both the sink's 20% and the raised 100%, so a monitor wrongly treated as the
  // input would show up in the checks below.
  pactl(server.address(), {"set-source-volume", "only_sink.monitor", "30%"});

  auto mixer = make_pulse_mixer({.server = server.address()});
  EXPECT_EQ(mixer->read_levels(), (AudioLevels{20, true, std::nullopt}));

  SavedLevels saved;
  expect_null(levels::levels_full(*mixer, saved));
  EXPECT_EQ(sink_percents(server.address(), "only_sink"), (std::vector<int>{100, 100}));
  EXPECT_FALSE(sink_muted(server.address(), "only_sink"));
  // Still 30%: levels_full must leave the monitor alone.
  EXPECT_EQ(source_percents(server.address(), "only_sink.monitor"), (std::vector<int>{30, 30}));

  expect_null(levels::levels_restore(*mixer, saved));
  EXPECT_EQ(sink_percents(server.address(), "only_sink"), (std::vector<int>{20, 20}));
  EXPECT_TRUE(sink_muted(server.address(), "only_sink"));
}

// A server that cannot be reached is no error for the commands: both return a null result, and
// nothing is saved.
TEST(PulseMixer, NoServerSavesNothing) {
  auto mixer = make_pulse_mixer({.server = "unix:/nonexistent/kestrova/native"});
  SavedLevels saved;
  auto start = Clock::now();
  EXPECT_EQ(mixer->read_levels(), std::nullopt);
  expect_null(levels::levels_full(*mixer, saved));
  expect_null(levels::levels_restore(*mixer, saved));
  // The one second covers all three calls together, so a failed connection has to be noticed
  // quickly.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(saved.take(), std::nullopt);
}

// A server that stops answering costs each call its timeout and no more, and
// leaves no connection or thread behind.
TEST(PulseMixer, StoppedServerGivesUpInTime) {
  PrivatePulseServer server(
      "load-module module-null-sink sink_name=s\nload-module module-null-source source_name=m\n"
      "set-default-sink s\nset-default-source m");
  ASSERT_TRUE(server.started());
  // With 400 ms, one timed-out call fits well within the one-second limits below, but a call that
  // waited three times in a row (1200 ms) would fail.
  auto mixer = make_pulse_mixer({.server = server.address(), .timeout = std::chrono::milliseconds(400)});
  // This read comes before the counts, so whatever the mixer keeps open after a normal call is
  // already part of them. It also proves that the server works before it is frozen.
  ASSERT_EQ(mixer->read_levels(), (AudioLevels{100, false, 100}));

  const std::size_t fds_before = entries("/proc/self/fd");
  const std::size_t threads_before = entries("/proc/self/task");
  // The socket stays in place, so connecting can still succeed while no reply comes. That makes
  // the timeout end the call, unlike the missing path in the test above.
  server.stop_answering();

  auto start = Clock::now();
  EXPECT_EQ(mixer->read_levels(), std::nullopt);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

  SavedLevels saved;
  start = Clock::now();
  expect_null(levels::levels_full(*mixer, saved));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(saved.take(), std::nullopt);

  EXPECT_EQ(entries("/proc/self/fd"), fds_before);
  EXPECT_EQ(entries("/proc/self/task"), threads_before);

  // Once it answers again, so does the mixer.
  server.resume();
  EXPECT_EQ(mixer->read_levels(), (AudioLevels{100, false, 100}));
}

}  // namespace
}  // namespace kestrova::linux_platform
