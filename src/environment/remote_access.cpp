/*
 * Matches the name of each listed process, whoever owns it, against the catalogue and gathers the
 * tools found.
 */
#include "environment/remote_access.h"

#include <algorithm>

#include "catalogue/catalogue.h"
#include "environment/process_list.h"

namespace kestrova::environment {

std::vector<std::string> detect_remote_access(const ProcessTable& table) {
  std::vector<std::string> tools;
  for (const ProcessEntry& entry : list_processes(table)) {
    for (std::string_view name : apps::match_remote_access_tool(entry.name)) {
      // Several processes can belong to one tool, so a name already gathered is skipped.
      if (std::find(tools.begin(), tools.end(), name) == tools.end()) tools.emplace_back(name);
    }
  }
  std::sort(tools.begin(), tools.end());
  return tools;
}

}  // namespace kestrova::environment
