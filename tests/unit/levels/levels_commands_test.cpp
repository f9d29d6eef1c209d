/*
 * Checks how levels_full and levels_restore work together through one SavedLevels slot.
 * levels_full reads the mixer, keeps the reading if the slot is empty, and raises the levels;
 * levels_restore puts the kept reading back and leaves the slot empty. A fake mixer logs the calls
 * in order, and a command that succeeds answers with JSON null.
 */
#include "levels/levels_commands.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::levels {
namespace {

// Records what the commands ask of the mixer; each reading comes from the
// front of READINGS.
class FakeMixer final : public ports::Mixer {
 public:
  std::vector<std::optional<ports::AudioLevels>> readings;
  std::vector<std::string> calls;
  std::vector<ports::AudioLevels> restored;
  bool throw_on_full = false;

  std::optional<ports::AudioLevels> read_levels() override {
    calls.push_back("read");
    // When the queue has run out this is a failed reading, so a test must queue one for each
    // levels_full that is to save something.
    std::optional<ports::AudioLevels> next = readings.empty() ? std::nullopt : readings.front();
    if (!readings.empty()) readings.erase(readings.begin());
    return next;
  }
  void raise_to_full() override {
    // Logged before the throw, so a failing call still shows in the log.
    calls.push_back("full");
    if (throw_on_full) throw std::runtime_error("mixer broke");
  }
  void restore_levels(const ports::AudioLevels& levels) override {
    calls.push_back("restore");
    restored.push_back(levels);
  }
};

void expect_null(const Result<nlohmann::json>& result) {
  // Ends this helper only, not the calling test. That is enough to keep the next line from reading
  // the value of a failed result.
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_TRUE(result->is_null());
}

TEST(LevelsCommands, RestoreWithoutFullDoesNothing) {
  FakeMixer mixer;
  SavedLevels saved;
  expect_null(levels_restore(mixer, saved));
  EXPECT_TRUE(mixer.calls.empty());
}

TEST(LevelsCommands, FullSavesOnceAndRestoreForgets) {
  const ports::AudioLevels first{37, true, 50};
  const ports::AudioLevels second{100, false, 100};
  FakeMixer mixer;
  // One reading for each of the three levels_full calls: the second call reads too, although the
  // slot is already taken.
  mixer.readings = {first, second, second};
  SavedLevels saved;

  expect_null(levels_full(mixer, saved));
  expect_null(levels_full(mixer, saved));  // raises again, keeps the first reading
  EXPECT_EQ(mixer.calls, (std::vector<std::string>{"read", "full", "read", "full"}));

  expect_null(levels_restore(mixer, saved));
  expect_null(levels_restore(mixer, saved));  // the slot is empty now
  // Two restores, one call to the mixer. The reading kept is 37, muted, 50; keeping the later 100
  // and 100 instead would bring back the raised levels and lose the user's own.
  EXPECT_EQ(mixer.restored, std::vector<ports::AudioLevels>{first});

  // A new pair saves afresh.
  expect_null(levels_full(mixer, saved));
  expect_null(levels_restore(mixer, saved));
  EXPECT_EQ(mixer.restored, (std::vector<ports::AudioLevels>{first, second}));
}

TEST(LevelsCommands, FailedReadingRaisesButSavesNothing) {
  FakeMixer mixer;
  mixer.readings = {std::nullopt, ports::AudioLevels{20, false, 30}};
  SavedLevels saved;
  expect_null(levels_full(mixer, saved));
  // A failed reading must leave the slot empty, or it would block the good one that follows.
  EXPECT_EQ(saved.take(), std::nullopt);
  // The next successful reading is the one saved.
  expect_null(levels_full(mixer, saved));
  EXPECT_EQ(saved.take(), (ports::AudioLevels{20, false, 30}));
}

TEST(LevelsCommands, FailingWorkIsTheCommandsError) {
  FakeMixer mixer;
  mixer.readings = {ports::AudioLevels{37, false, 50}};
  mixer.throw_on_full = true;
  SavedLevels saved;
  // The mixer's exception does not leave the command: it comes back as a failed result with the
  // exception's text.
  Result<nlohmann::json> result = levels_full(mixer, saved);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "mixer broke");
}

}  // namespace
}  // namespace kestrova::levels
