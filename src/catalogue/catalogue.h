#pragma once
// The fixed knowledge the environment checks judge other software by: which
// programs belong to the system or to assistive technology (never listed,
// closed or reported), which share or record the screen or fake a camera, and
// which are remote-access tools. Static data and pure text functions: safe to
// call from any thread without locking.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::catalogue {

enum class AppCategory {
  ScreenShare,    // screen sharing, meetings, recording: "screen-share-app"
  VirtualCamera,  // a software camera that can stand in for the real one
};

struct CatalogueMatch {
  AppCategory category;
  std::string_view display_name;  // points into the static tables
};

struct CatalogueRow {
  std::string_view key;
  std::string_view display_name;
};

struct RemoteAccessRow {
  std::string_view key;
  bool exact;  // true: whole-name equality; false: key occurs inside the name
  std::string_view display_name;
};

extern const std::span<const std::string_view> PROTECTED_PROCESS_NAMES;
// The same list for programs of Linux desktops (X servers, window managers,
// shells and panels, assistive tools, session services).
extern const std::span<const std::string_view> LINUX_PROTECTED_PROCESS_NAMES;
extern const std::span<const CatalogueRow> SCREEN_SHARE_APPS;
extern const std::span<const CatalogueRow> VIRTUAL_CAMERA_APPS;

// Trims Unicode white space, lowercases ASCII letters only, then drops a
// trailing ".exe" and after that a trailing ".app".
std::string normalize_process_name(std::string_view name);

// True for system and assistive software, by normalised name or (when given)
// by ASCII-lowercased bundle identifier. Only as sound as the name given: a
// name the program chose for itself proves nothing (a snapshot's
// system_program_name is the one the system vouches for).
bool is_protected_app(std::string_view name, std::optional<std::string_view> bundle_id = std::nullopt);

// The screen-share or virtual-camera row whose key equals the normalised name.
std::optional<CatalogueMatch> classify_app(std::string_view name);

// Display names of every remote-access row matching NAME, in table order,
// repeats included (callers remove duplicates).
std::vector<std::string_view> match_remote_access_tool(std::string_view name);

// The desktop's own remote-desktop service that PROGRAM_FILE (the file name
// of a program the system vouches for, never a process name) is, by the
// name remote access is reported under: it captures the screen only for a
// connected client, so its capture is remote access.
std::optional<std::string_view> remote_desktop_service(std::string_view program_file);

}  // namespace kestrova::catalogue
