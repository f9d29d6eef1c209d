#include "running_apps/running_apps.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "catalogue/catalogue.h"
#include "desktop/screen_casts.h"
#include "running_apps/app_units.h"
#include "running_apps/client_apps.h"
#include "running_apps/screenshot_services.h"

namespace kestrova::running_apps {
namespace {

using desktop::is_same_user;

std::vector<RunningApp> workspace_candidates(const desktop::Snapshot& snapshot, int32_t own) {
  std::vector<RunningApp> candidates;
  for (const ports::WorkspaceApp& app : snapshot.window_apps()) {
    if (app.pid <= 0 || app.pid == own) continue;
    // Windows the desktop itself names an ended process the owner of are
    // held by a process it started: listed, and closed through the desktop.
    const bool held_on = app.owner_ended && !snapshot.stat(app.pid);
    if (!held_on) {
      if (!is_same_user(snapshot, app.pid)) continue;
      // A process that has exited holds no windows; a window that names one
      // (through another client's _NET_WM_PID) belongs to nothing running.
      if (!snapshot.name(app.pid)) continue;
    }
    RunningApp candidate;
    candidate.pid = app.pid;
    candidate.name = app.name && !app.name->empty() ? text::to_valid_utf8(*app.name) : "App " + std::to_string(app.pid);
    candidate.closable = true;
    candidate.bundle_id = app.bundle_id;
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::vector<RunningApp> catalogue_candidates(const desktop::Snapshot& snapshot, int32_t own) {
  // The user-process filter commutes with classification; classifying first
  // spares an owner lookup for every process that matches nothing.
  std::vector<RunningApp> candidates;
  for (const desktop::ProcessEntry& entry : desktop::list_processes(snapshot)) {
    const std::optional<catalogue::CatalogueMatch> match = catalogue::classify_app(entry.name);
    if (!match || entry.pid == own || !is_same_user(snapshot, entry.pid)) continue;
    // Only the user's own processes get here, so each one can be closed.
    candidates.push_back(RunningApp{entry.pid, std::string(match->display_name), true, std::nullopt});
  }
  return candidates;
}

// Programs reading the screen through a cast: whatever their window, unit or
// name, they are running applications (the desktop's own parts and the
// remote-desktop service are not: their captures are handled apart).
std::vector<RunningApp> capture_candidates(const desktop::Snapshot& snapshot, int32_t own) {
  std::vector<RunningApp> candidates;
  const std::vector<desktop::ScreenCapture> captures = desktop::screen_captures(snapshot);
  if (captures.empty()) return candidates;
  const desktop::CastOwners owners = desktop::cast_owners(snapshot);
  for (const desktop::ScreenCapture& capture : captures) {
    if (desktop::judge_capture(capture, owners).by != desktop::Capturer::Program) continue;
    const int32_t pid = *capture.capturer_pid;
    if (pid == own || !is_same_user(snapshot, pid)) continue;
    const std::optional<std::string> name = snapshot.name(pid);
    if (!name) continue;
    candidates.push_back(RunningApp{pid, text::to_valid_utf8(*name), true, std::nullopt});
  }
  return candidates;
}

// Programs that may take screenshots through the desktop's services, for
// owning a bus name those services trust.
std::vector<RunningApp> screenshot_candidates(const desktop::Snapshot& snapshot) {
  std::vector<RunningApp> candidates;
  for (ScreenshotServiceOwner& owner : screenshot_service_owners(snapshot)) {
    candidates.push_back(RunningApp{owner.pid, std::move(owner.name), true, std::nullopt});
  }
  return candidates;
}

}  // namespace

nlohmann::ordered_json to_json(const RunningApp& app) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["pid"] = app.pid;
  object["name"] = app.name;
  object["closable"] = app.closable;
  return object;
}

nlohmann::ordered_json to_json(const std::vector<RunningApp>& apps) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const RunningApp& app : apps) array.push_back(to_json(app));
  return array;
}

bool is_protected_process(const desktop::Snapshot& snapshot, int32_t pid) {
  if (pid <= 0) return false;
  const std::optional<std::string> program = snapshot.system_program_name(pid);
  if (program && catalogue::is_protected_app(*program)) return true;
  return snapshot.assistive_tool(pid).has_value();
}

bool is_own_process(const desktop::Snapshot& snapshot, int32_t pid) {
  if (pid <= 0) return false;
  if (pid == snapshot.own_pid()) return true;
  const std::optional<ports::ProcessStat> stat = snapshot.stat(pid);
  if (!stat || stat->parent != snapshot.own_pid()) return false;
  static constexpr std::array kWebViewHelpers = {std::string_view("WebKitWebProcess"),
                                                 std::string_view("WebKitNetworkProcess"),
                                                 std::string_view("WebKitGPUProcess")};
  // Their file, not what runs in them: the web view compiles code as it
  // goes and maps what the page needs, and it is this application's own.
  const std::optional<std::string> program = snapshot.program_file(pid);
  return program && std::find(kWebViewHelpers.begin(), kWebViewHelpers.end(), *program) != kWebViewHelpers.end();
}

std::string display_sort_key(std::string_view name) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string key;
  text.toUTF8String(key);
  return key;
}

std::vector<RunningApp> list_running_apps(const desktop::Snapshot& snapshot) {
  const int32_t own = snapshot.own_pid();
  // Windows first (X11 clients, on Wayland too through Xwayland), then the
  // applications the desktop started in units of their own (native Wayland
  // clients have no window anyone else can list), then catalogue processes.
  std::vector<RunningApp> candidates = workspace_candidates(snapshot, own);
  std::vector<int32_t> window_pids;
  for (const RunningApp& candidate : candidates) window_pids.push_back(candidate.pid);
  auto append = [&candidates](std::vector<RunningApp> more) {
    candidates.insert(candidates.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  };
  std::vector<RunningApp> units = unit_app_candidates(snapshot, own, window_pids);
  std::vector<int32_t> unit_pids;
  for (const RunningApp& candidate : units) unit_pids.push_back(candidate.pid);
  append(std::move(units));
  // Then every other program on the screen: the compositor's clients on
  // Wayland, the display server's on X11 (and Xwayland's), windowless ones
  // included.
  append(client_app_candidates(snapshot, own, unit_pids));
  append(catalogue_candidates(snapshot, own));
  append(capture_candidates(snapshot, own));
  append(screenshot_candidates(snapshot));

  std::vector<RunningApp> apps;
  std::unordered_set<int32_t> seen;
  for (RunningApp& candidate : candidates) {
    if (candidate.pid == 0 || is_own_process(snapshot, candidate.pid)) continue;
    // Judged by the program file, never by the window's, the desktop entry's
    // or the process's own name: any program can call itself "Orca".
    if (is_protected_process(snapshot, candidate.pid)) continue;
    if (!seen.insert(candidate.pid).second) continue;
    apps.push_back(std::move(candidate));
  }

  struct Keyed {
    std::string key;
    RunningApp app;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(apps.size());
  for (RunningApp& app : apps) {
    std::string key = display_sort_key(app.name);
    keyed.push_back(Keyed{std::move(key), std::move(app)});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.app.pid < b.app.pid;
  });
  std::vector<RunningApp> sorted;
  sorted.reserve(keyed.size());
  for (Keyed& item : keyed) sorted.push_back(std::move(item.app));
  return sorted;
}

std::vector<std::string> running_app_names(const desktop::Snapshot& snapshot) {
  std::vector<std::string> names;
  for (auto& app : list_running_apps(snapshot)) names.push_back(std::move(app.name));
  return names;
}

nlohmann::ordered_json running_apps_result(const ports::Platform& platform) {
  return to_json(list_running_apps(desktop::Snapshot(platform)));
}

}  // namespace kestrova::running_apps
