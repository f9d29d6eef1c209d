// Fuzz target for the readers of /proc text about other processes: the stat
// line (whose name part the process chooses), the status file and the
// argument list (which the process may rewrite), and the choice of the
// script an interpreter runs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/linux/proc_text.h"

namespace {

using namespace kestrova::linux_platform;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_stat(std::string_view input) {
  const auto stat = parse_proc_stat(input);
  if (!stat) return;
  if (input.find(stat->name) == std::string_view::npos) fail("stat name is not part of the line");
  // What the kernel would write for that name and state reads back the same.
  const std::string line = "42 (" + stat->name + ") " + stat->state + " 1 42 42 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " +
                           std::to_string(stat->start_time) + " 9326592";
  const auto again = parse_proc_stat(line);
  if (!again || again->name != stat->name || again->state != stat->state || again->start_time != stat->start_time) {
    fail("stat line does not read back");
  }
}

void check_cmdline(std::string_view input) {
  const auto args = split_cmdline(input);
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined += '\0';
    joined += args[i];
  }
  std::string_view expected = input;
  if (!expected.empty() && expected.back() == '\0') expected.remove_suffix(1);
  if (joined != expected) fail("arguments do not join back to the command line");

  for (ScriptInterpreter interpreter : {ScriptInterpreter::Python, ScriptInterpreter::Perl, ScriptInterpreter::Shell}) {
    const auto script = interpreter_script(interpreter, args);
    if (!script) continue;
    if (!script->starts_with('/')) fail("script path is not absolute");
    bool found = false;
    for (std::size_t i = 1; i < args.size() && !found; ++i) {
      // Every argument before the script is an option.
      if (args[i].data() == script->data()) {
        found = true;
      } else if (!args[i].starts_with('-') || args[i] == "-") {
        fail("script is not the first argument that is no option");
      }
    }
    if (!found) fail("script is not one of the arguments");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_stat(input);
  (void)effective_uid_from_status(input);
  (void)script_interpreter(input);
  check_cmdline(input);
  return 0;
}
