/*
 * Turns facts held by a snapshot or a window state into refusal or fault texts, with nothing
 * returned when there is no objection. compositor_code_refusal() first checks that settings or
 * grants exist and only then uses runs_trusted() to see whether the matching compositor runs. A
 * GNOME Shell refusal is returned before the KWin grants are looked at. Reasons are collected in a
 * list and joined, so one text names all that were found.
 */
#include "environment/compositor_code.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestrova::environment {
namespace {

using namespace std::string_view_literals;

// The separator is added only once there is text before it, so "a" and "b" with ", " give "a, b",
// and an empty first text leaves no leading separator.
std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += separator;
    joined += text;
  }
  return joined;
}

// Whether a process of the user's runs one of PROGRAMS from a program file
// the system vouches for. The kernel's short name picks the few processes to
// ask about; the program file decides.
bool runs_trusted(const desktop::Snapshot& snapshot, std::span<const std::string_view> programs) {
  for (int32_t pid : snapshot.process_ids()) {
    const std::optional<std::string> name = snapshot.name(pid);
    if (!name) continue;
    bool named = false;
    // Linux keeps at most 15 bytes of a process name, so longer program names are cut to match.
    // This can let in a wrong candidate, which the full comparison below rejects.
    for (std::string_view program : programs) named = named || program.substr(0, 15) == *name;
    if (!named || !desktop::is_same_user(snapshot, pid)) continue;
    const std::optional<std::string> program = snapshot.system_program_name(pid);
    if (!program) continue;
    for (std::string_view wanted : programs) {
      if (*program == wanted) return true;
    }
  }
  return false;
}

constexpr std::array kGnomeShell = {"gnome-shell"sv};
constexpr std::array kKWin = {"kwin_wayland"sv, "kwin_x11"sv};

std::optional<std::string> gnome_shell_refusal(const ports::ShellExtensionSettings& settings) {
  std::vector<std::string> reasons;
  if (!settings.user_extensions_disabled && !settings.user_extensions.empty()) {
    reasons.push_back("GNOME Shell runs the user's extensions " + join(settings.user_extensions, ", "));
  }
  // Being disabled is not enough while the setting is writable: disabled and writable with one
  // extension installed gives this reason but not the one above.
  if (!settings.user_extensions_disabled || settings.user_extensions_writable) {
    reasons.emplace_back(
        "user extensions are not locked off by the administrator (org.gnome.shell disable-user-extensions)");
  }
  if (settings.development_tools || settings.development_tools_writable) {
    reasons.emplace_back("Looking Glass is not locked off by the administrator (org.gnome.shell development-tools)");
  }
  if (reasons.empty()) return std::nullopt;
  return std::string(kCompositorCodePrefix) + join(reasons, "; ");
}

}  // namespace

std::optional<std::string> compositor_code_refusal(const desktop::Snapshot& snapshot) {
  if (const std::optional<ports::ShellExtensionSettings>& settings = snapshot.shell_extension_settings()) {
    if (runs_trusted(snapshot, kGnomeShell)) {
      if (std::optional<std::string> refusal = gnome_shell_refusal(*settings)) return refusal;
    }
  }
  const std::vector<ports::EntryGrant>& grants = snapshot.user_entry_grants();
  // The grants are tested first, so without any the process list is not walked.
  if (!grants.empty() && runs_trusted(snapshot, kKWin)) {
    std::vector<std::string> reasons;
    for (const ports::EntryGrant& grant : grants) {
      reasons.push_back("the user's desktop entry " + grant.path + " opens " + join(grant.interfaces, ", ") +
                        " to the program it names");
    }
    return std::string(kScreenshotAccessPrefix) + join(reasons, "; ");
  }
  return std::nullopt;
}

std::optional<std::string> compositor_window_fault(const ports::CompositorWindowState& state) {
  std::vector<std::string> faults;
  if (!state.visible) faults.emplace_back("hidden");
  if (!state.full_screen) faults.emplace_back("not full screen");
  // What the compositor blends with: anything short of fully opaque lets
  // whatever is below show through.
  if (state.opacity && *state.opacity < 1.0) {
    char opacity[32];
    // Rounded down, so that nearly opaque never reads as 1.00.
    std::snprintf(opacity, sizeof opacity, "%.2f", std::floor(std::max(*state.opacity, 0.0) * 100) / 100);
    faults.push_back(std::string("translucent (opacity ") + opacity + ")");
  }
  if (faults.empty()) return std::nullopt;
  return "the compositor shows the test window " + join(faults, ", ");
}

}  // namespace kestrova::environment
