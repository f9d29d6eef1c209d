#pragma once
// Which application a process was started as, told by the service-manager
// unit its control group belongs to. Desktops start every application they
// launch in a unit named after its application id:
//
//   app-<launcher>-<id>-<random>.scope     app-gnome-org.gnome.TextEditor-4242.scope
//   app-<launcher>-<id>@<random>.service   app-gnome-org.gnome.Maps@2f1c.service
//   app-<id>-<random>.scope                app-org.kde.dolphin-3b2f0c.scope
//   app-flatpak-<id>-<n>.scope             app-flatpak-org.videolan.VLC-98765.scope
//   snap.<snap>.<app>-<uuid>.scope         snap.firefox.firefox-<uuid>.scope
//
// Dashes inside the id are written "\x2d" (the service manager's escapes), so
// a bare dash separates the parts. Some launchers leave dashes unescaped; such
// a name is read both with and without a launcher part, and the caller keeps
// the first reading an installed application answers to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::running_apps {

// The innermost unit (a scope or a service) on a control-group path, and the
// path up to and including it: processes in sub-groups of one unit belong to
// the same unit.
struct CgroupUnit {
  std::string name;  // "app-gnome-org.gnome.TextEditor-4242.scope"
  std::string path;  // "/user.slice/.../app.slice/app-gnome-org.gnome.TextEditor-4242.scope"

  bool operator==(const CgroupUnit&) const = default;
};

// Nothing when no component of PATH names a scope or a service.
std::optional<CgroupUnit> unit_of_cgroup(std::string_view path);

// The application a control-group path belongs to: the OUTERMOST component
// that reads as an application unit (read_app_unit_name), and the path up to
// and including it. Whatever groups lie below it - a scope, a service, any
// name - are the application's own: a process moving into a sub-group of its
// unit stays that application, and a sub-group named like another
// application's unit cannot claim it. Nothing when no component of PATH is an
// application unit.
std::optional<CgroupUnit> application_unit_of_cgroup(std::string_view path);

// One reading of an application unit's name.
struct AppUnitReading {
  std::optional<std::string> launcher;  // "gnome", "flatpak", "snap"; nothing for app-<id>-...
  std::string app_id;                   // the desktop id, escapes undone, without ".desktop"

  bool operator==(const AppUnitReading&) const = default;
};

// The readings of UNIT, most likely first; empty when UNIT is not an
// application's unit (session scopes, the web view's own service, terminal
// tabs, D-Bus activated services) or is not a well-formed unit name.
std::vector<AppUnitReading> read_app_unit_name(std::string_view unit);

// Undoes the service manager's "\xNN" escapes. Nothing when an escape is
// broken or would give a control character or a slash.
std::optional<std::string> unescape_unit_text(std::string_view text);

}  // namespace kestrova::running_apps
