// Fuzz target for the reader of the level-reading script's output: whatever
// the output, the levels stay in range, a later line still wins, and the
// restore script is built only from its fixed statements.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/macos/levels_script.h"

namespace {

using kestrova::macos::build_restore_script;
using kestrova::macos::parse_levels_output;
using kestrova::ports::AudioLevels;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

bool in_range(const std::optional<std::uint8_t>& volume) { return !volume || *volume <= 100; }

bool known_statement(std::string_view statement) {
  if (statement == "  set volume with output muted" || statement == "  set volume without output muted") return true;
  for (std::string_view prefix :
       {std::string_view("  set volume output volume "), std::string_view("  set volume input volume ")}) {
    if (!statement.starts_with(prefix)) continue;
    const std::string_view number = statement.substr(prefix.size());
    return !number.empty() && number.size() <= 3 && number.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

void check_restore_script(const AudioLevels& levels) {
  const std::string built = build_restore_script(levels);
  std::string_view script = built;
  const std::string_view block_start = "try\n";
  const std::string_view block_end = "\nend try\n";
  while (!script.empty()) {
    if (!script.starts_with(block_start)) fail("restore script block does not start with try");
    script.remove_prefix(block_start.size());
    const std::size_t end = script.find(block_end);
    if (end == std::string_view::npos) fail("restore script block is not closed");
    if (!known_statement(script.substr(0, end))) fail("restore script holds an unknown statement");
    script.remove_prefix(end + block_end.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const AudioLevels levels = parse_levels_output(input);
  if (!in_range(levels.output) || !in_range(levels.input)) fail("volume out of range");
  check_restore_script(levels);

  // A line added after the output decides its key and leaves the others.
  const AudioLevels later = parse_levels_output(input + "\noutput=37");
  if (later.output != std::optional<std::uint8_t>(37)) fail("a later output line did not win");
  if (later.input != levels.input || later.output_muted != levels.output_muted) fail("a later line changed other keys");
  return 0;
}
