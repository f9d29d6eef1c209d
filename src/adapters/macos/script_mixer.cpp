/*
 * Reads, raises and restores audio levels by handing script texts to run_osascript, which starts a
 * process for each script and blocks until it ends. Only reading reports a failure; the two
 * writing methods drop the result.
 */
#include "adapters/macos/script_mixer.h"

#include <utility>

#include "adapters/macos/levels_script.h"

namespace kestrova::levels {

std::optional<ports::AudioLevels> read_audio_levels(const std::string& runner) {
  std::optional<std::string> output = run_osascript(READ_LEVELS_SCRIPT, runner);
  if (!output) return std::nullopt;
  return parse_levels_output(*output);
}

ScriptMixer::ScriptMixer(std::string runner) : runner_(std::move(runner)) {}

std::optional<ports::AudioLevels> ScriptMixer::read_levels() { return read_audio_levels(runner_); }

void ScriptMixer::raise_to_full() {
  // Each setting sits in its own try block; the result tells nothing useful.
  (void)run_osascript(FULL_LEVELS_SCRIPT, runner_);
}

void ScriptMixer::restore_levels(const ports::AudioLevels& levels) {
  std::string script = build_restore_script(levels);
  // With an empty script no process is started at all.
  if (!script.empty()) (void)run_osascript(script, runner_);
}

}  // namespace kestrova::levels
