/*
 * Checks the rule that decides from one process's facts alone whether it is listed and under which
 * name, with no fake desktop or process table behind it. Each row of the table builds its facts
 * from a process name and an optional trusted program name, changes single facts where needed, and
 * states the expected name. Many rows differ from a neighbour in one fact, so a failing label
 * points at the condition that decided the case.
 */
#include <gtest/gtest.h>

#include "running_apps/client_rule.h"

namespace kestrova::running_apps {
namespace {

struct RuleCase {
  std::string label;
  ProcessFacts process;
  std::optional<std::string> listed;  // nothing: never listed
};

// Leaves every other fact at its default, so a row shows just what it changes. The pid is fixed
// because an empty process name falls back to it: facts("") is expected as "App 4242".
ProcessFacts facts(std::string name, std::optional<std::string> trusted = std::nullopt) {
  ProcessFacts process;
  process.pid = 4242;
  process.process_name = std::move(name);
  process.system_program_name = std::move(trusted);
  return process;
}

// Works on its own copy and returns it, so rows stay independent. The change has to take its
// argument by reference, or its edits would be lost.
template <typename F>
ProcessFacts with(ProcessFacts process, F change) {
  change(process);
  return process;
}

// Being part of the session hides a process only together with a trusted program name: "notes"
// with session_part alone stays listed. Debuggers are listed even with both. Where no entry
// supplies a name, the process name is shown, not the trusted one: "gjs", not "gjs-console".
TEST(ClientRule, ListsWhatTheUserCannotVouchForAndNamesItAsTheSystemDoes) {
  const std::vector<RuleCase> cases = {
      {"trusted file shown by a system entry: under the entry's name",
       with(facts("gnome-text-edit", "gnome-text-editor"), [](auto& p) { p.system_entry_name = "Text Editor"; }),
       "Text Editor"},
      {"trusted file no system entry shows, started by the session: a part of the desktop",
       with(facts("xdg-desktop-por", "xdg-desktop-portal-gnome"), [](auto& p) { p.session_part = true; }),
       std::nullopt},
      {"trusted file the user started: listed under its name", facts("zenity", "zenity"), "zenity"},
      {"sleep after an exec that kept the connection", facts("sleep", "sleep"), "sleep"},
      {"a debugger the session started still runs what it is handed",
       with(facts("gdb", "gdb"), [](auto& p) { p.session_part = true; }), "gdb"},
      {"a versioned debugger", with(facts("lldb-15", "lldb-15"), [](auto& p) { p.session_part = true; }), "lldb-15"},
      {"valgrind's tool runs the user's program in its own process",
       with(facts("memcheck-amd64-", "memcheck-amd64-linux"), [](auto& p) { p.session_part = true; }),
       "memcheck-amd64-"},
      {"a part of the desktop that is no trusted file is the user's",
       with(facts("notes"), [](auto& p) { p.session_part = true; }), "notes"},
      {"a copy in the home folder is not trusted: its process name", facts("gnome-text-edit"), "gnome-text-edit"},
      {"python3 -c: the adapter vouches for no script, so its process name", facts("python3"), "python3"},
      {"gjs running a script of the user's: trusted interpreter, still listed", facts("gjs", "gjs-console"), "gjs"},
      {"node, even with a system entry naming it",
       with(facts("node", "node"), [](auto& p) { p.system_entry_name = "Node"; }), "node"},
      {"a program started through the dynamic loader", facts("evil", "ld-linux-x86-64.so.2"), "evil"},
      {"a user entry with NoDisplay names the program but does not hide it",
       with(facts("notes"), [](auto& p) { p.user_entry_name = "My Notes"; }), "My Notes"},
      {"a user entry cannot rename a trusted desktop part into the list either",
       with(facts("gsd-xsettings", "gsd-xsettings"),
            [](auto& p) {
              p.user_entry_name = "Settings";
              // This fact, with the trusted name, outweighs the user entry, which on its own would
              // supply the listed name as in the "My Notes" row.
              p.session_part = true;
            }),
       std::nullopt},
      {"a process name that is not valid UTF-8", facts("ab\xff"), "ab\xEF\xBF\xBD"},
      {"an empty process name", facts(""), "App 4242"},
      {"our own child", with(facts("WebKitWebProces"), [](auto& p) { p.ours = true; }), std::nullopt},
      {"a protected program",
       with(facts("orca", "orca"),
            [](auto& p) {
              p.protected_program = true;
              // Set so that the row proves protection wins over a system entry's name.
              p.system_entry_name = "Orca";
            }),
       std::nullopt},
      {"the compositor", with(facts("sway", "sway"), [](auto& p) { p.compositor = true; }), std::nullopt},
      {"Xwayland the compositor started", with(facts("Xwayland", "Xwayland"), [](auto& p) { p.session_part = true; }),
       std::nullopt},
      {"Xwayland the user started: listed", facts("Xwayland", "Xwayland"), "Xwayland"},
      {"a program calling itself Xwayland", facts("Xwayland"), "Xwayland"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(listed_name(c.process), c.listed) << c.label;
  }
}

}  // namespace
}  // namespace kestrova::running_apps
