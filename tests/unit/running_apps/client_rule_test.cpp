#include <gtest/gtest.h>

#include "running_apps/client_rule.h"

namespace kestrova::running_apps {
namespace {

struct RuleCase {
  std::string label;
  ProcessFacts process;
  std::optional<std::string> listed;  // nothing: never listed
};

ProcessFacts facts(std::string name, std::optional<std::string> trusted = std::nullopt) {
  ProcessFacts process;
  process.pid = 4242;
  process.process_name = std::move(name);
  process.system_program_name = std::move(trusted);
  return process;
}

template <typename F>
ProcessFacts with(ProcessFacts process, F change) {
  change(process);
  return process;
}

TEST(ClientRule, ListsWhatTheUserCannotVouchForAndNamesItAsTheSystemDoes) {
  const std::vector<RuleCase> cases = {
      {"trusted file shown by a system entry: under the entry's name",
       with(facts("gnome-text-edit", "gnome-text-editor"), [](auto& p) { p.system_entry_name = "Text Editor"; }),
       "Text Editor"},
      {"trusted file no system entry shows: a part of the desktop",
       facts("xdg-desktop-por", "xdg-desktop-portal-gnome"), std::nullopt},
      {"a copy in the home folder is not trusted: its process name", facts("gnome-text-edit"), "gnome-text-edit"},
      {"python3 -c: the adapter vouches for no script, so its process name", facts("python3"), "python3"},
      {"gjs running a script of the user's: trusted interpreter, still listed", facts("gjs", "gjs-console"), "gjs"},
      {"node, even with a system entry naming it",
       with(facts("node", "node"), [](auto& p) { p.system_entry_name = "Node"; }), "node"},
      {"a program started through the dynamic loader", facts("evil", "ld-linux-x86-64.so.2"), "evil"},
      {"a user entry with NoDisplay names the program but does not hide it",
       with(facts("notes"), [](auto& p) { p.user_entry_name = "My Notes"; }), "My Notes"},
      {"a user entry cannot rename a trusted desktop part into the list either",
       with(facts("gsd-xsettings", "gsd-xsettings"), [](auto& p) { p.user_entry_name = "Settings"; }), std::nullopt},
      {"a process name that is not valid UTF-8", facts("ab\xff"), "ab\xEF\xBF\xBD"},
      {"an empty process name", facts(""), "App 4242"},
      {"our own child", with(facts("WebKitWebProces"), [](auto& p) { p.ours = true; }), std::nullopt},
      {"a protected program",
       with(facts("orca", "orca"),
            [](auto& p) {
              p.protected_program = true;
              p.system_entry_name = "Orca";
            }),
       std::nullopt},
      {"the compositor", with(facts("sway", "sway"), [](auto& p) { p.compositor = true; }), std::nullopt},
      {"Xwayland: a trusted file no system entry shows", facts("Xwayland", "Xwayland"), std::nullopt},
      {"a program calling itself Xwayland", facts("Xwayland"), "Xwayland"},
  };
  for (const RuleCase& c : cases) {
    EXPECT_EQ(listed_name(c.process), c.listed) << c.label;
  }
}

}  // namespace
}  // namespace kestrova::running_apps
