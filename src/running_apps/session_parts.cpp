#include "running_apps/session_parts.h"

#include <algorithm>
#include <array>

namespace kestrova::running_apps {
namespace {

using namespace std::string_view_literals;

// What compositors start for themselves, by program file: the X server for
// X11 clients (every compositor), sway's wallpaper and bar (from its output
// and bar settings). A dialog a compositor can show (swaynag) is no such
// helper: `swaymsg exec swaynag -m ...` shows whatever the user writes.
constexpr std::array kCompositorHelpers = {"Xwayland"sv, "swaybg"sv, "swaybar"sv};

// Compositors that run under a wrapper of their own: KDE's kwin_wayland is
// started by kwin_wayland_wrapper, which holds the listening socket and
// hands it down, so kwin_wayland is the parent of its helpers.
constexpr std::array kWrappedCompositors = {"kwin_wayland"sv};

bool in(std::string_view name, const auto& table) { return std::find(table.begin(), table.end(), name) != table.end(); }

}  // namespace

bool is_compositor_helper(std::string_view program_file_name) { return in(program_file_name, kCompositorHelpers); }

bool is_session_part(const desktop::Snapshot& snapshot, int32_t pid, std::optional<int32_t> compositor) {
  if (pid <= 0) return false;
  if (snapshot.session_definition(pid)) return true;
  if (!compositor) return false;
  const std::optional<std::string> program = snapshot.system_program_name(pid);
  if (!program || !is_compositor_helper(*program)) return false;
  const std::optional<ports::ProcessStat> process = snapshot.stat(pid);
  if (!process || process->parent <= 0) return false;
  if (process->parent == *compositor) return true;
  // Under a wrapper: the compositor proper is the wrapper's child.
  const std::optional<ports::ProcessStat> parent = snapshot.stat(process->parent);
  if (!parent || parent->parent != *compositor) return false;
  const std::optional<std::string> parent_program = snapshot.system_program_name(process->parent);
  return parent_program && in(*parent_program, kWrappedCompositors);
}

}  // namespace kestrova::running_apps
