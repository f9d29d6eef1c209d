#pragma once
// The user's running applications, judged on a snapshot of the desktop:
// regular desktop applications first, then the applications the desktop
// started in units of their own, then processes the catalogue knows; without
// the application itself, other users' processes and protected software.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/snapshot.h"

namespace kestrova::running_apps {

// One application in the list the website sees.
struct RunningApp {
  int32_t pid = 0;
  std::string name;
  bool closable = false;
  std::optional<std::string> bundle_id;  // used while the list is built, never shown

  bool operator==(const RunningApp&) const = default;
};

// {"pid","name","closable"} in that order.
nlohmann::ordered_json to_json(const RunningApp& app);
nlohmann::ordered_json to_json(const std::vector<RunningApp>& apps);

// Sorted by display_sort_key of the name, then by pid. Handed the live
// desktop, it lists a fresh snapshot of it.
std::vector<RunningApp> list_running_apps(const desktop::Snapshot& snapshot);

// NAME with full Unicode lowercasing (root locale), compared byte by byte.
std::string display_sort_key(std::string_view name);

// Protected software - the system's own programs and assistive technology,
// never listed, closed or reported - told apart by facts a program cannot
// choose. A window class, a desktop-entry name or a process name is the
// program's own pick; only the program file the system vouches for
// (Snapshot::system_program_name) is matched against the catalogue's protected
// names, and the assistive tools the administrator installed
// (Snapshot::assistive_tool) are protected too, an interpreted one on the
// strength of its arguments: a process posing as one is left alone, and
// what it lays over the test window is told all the same (watch_overlay.h).
bool is_protected_process(const desktop::Snapshot& snapshot, int32_t pid);

// This application's own processes, never judged: itself, and the web
// view's helper processes it started, told by the kernel's parent pid and
// their program file (the web view's own files, root's in a system folder),
// never by their names. The web processes make themselves non-dumpable, and
// then only their arguments name their file: a program this application
// started for the user (a link's handler) that made itself non-dumpable and
// named the web view's file first in its arguments would pass too.
bool is_own_process(const desktop::Snapshot& snapshot, int32_t pid);

// The names lockdown entry reports when it refuses to start: the user's
// running applications, in the list's order. Blocks; run it on the pool for
// blocking work.
std::vector<std::string> running_app_names(const desktop::Snapshot& snapshot);

// The body of the running_apps command, after the command table has read the
// arguments and checked the calling page: the list of a fresh snapshot as a
// JSON array of {"pid","name","closable"}. Blocks; belongs on the pool for
// blocking work.
nlohmann::ordered_json running_apps_result(const ports::Platform& platform);

}  // namespace kestrova::running_apps
