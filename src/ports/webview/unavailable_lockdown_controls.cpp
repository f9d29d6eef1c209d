/*
 * Answers every lockdown operation with the same error text and changes nothing. Callers get one
 * shared object through the function at the end, so they can use it like any other
 * LockdownControls and learn of the refusal from each result.
 */
#include "ports/webview/unavailable_lockdown_controls.h"

namespace kestrova::webview {
namespace {

constexpr const char* kUnavailable = "lockdown is not available for this window";

class UnavailableLockdownControls final : public LockdownControls {
 public:
  // An error rather than false, so a caller cannot mistake it for a window that is not in full
  // screen.
  Result<bool> in_desktop_full_screen() override { return error(kUnavailable); }
  Status leave_desktop_full_screen() override { return error(kUnavailable); }
  Status cover_screen(bool) override { return error(kUnavailable); }
  Result<WindowPlacement> window_placement() override { return error(kUnavailable); }
  Status set_always_on_top(bool) override { return error(kUnavailable); }
  Status set_resizable(bool) override { return error(kUnavailable); }
  Status set_minimizable(bool) override { return error(kUnavailable); }
  Status set_closable(bool) override { return error(kUnavailable); }
  Status set_content_protected(bool) override { return error(kUnavailable); }
  Status set_focus() override { return error(kUnavailable); }
  Result<bool> is_focused() override { return error(kUnavailable); }
  Result<std::shared_ptr<Menu>> build_menu(const std::vector<Submenu>&) override { return error(kUnavailable); }
  Result<std::shared_ptr<Menu>> build_default_menu() override { return error(kUnavailable); }
  Status set_app_menu(std::shared_ptr<Menu>) override { return error(kUnavailable); }
  Status remove_app_menu() override { return error(kUnavailable); }
  // Releasing with kHoldNothing fails as well, though nothing was held.
  Status hold_desktop(const DesktopHold&) override { return error(kUnavailable); }
  Status clear_clipboard() override { return error(kUnavailable); }
  Status close_other_windows() override { return error(kUnavailable); }
};

}  // namespace

LockdownControls& unavailable_lockdown_controls() {
  // Built on the first call, once even if threads race; it has no fields, so all callers can share
  // it.
  static UnavailableLockdownControls controls;
  return controls;
}

}  // namespace kestrova::webview
