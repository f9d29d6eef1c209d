#pragma once
// Lockdown's window and application operations on GTK 3 under an X11 window
// manager. Callable from any thread: settings are posted to the main thread
// and return at once, queries wait for the main thread's answer.
//
// How the intents map onto X11:
// - covering the screen is the window manager's full-screen state, applied in
//   place; the desktop's own full screen is that same state entered by anyone
//   else (the user, the window manager). Where no window manager runs, the
//   window moves and sizes itself over its monitor and raises itself, and
//   goes back to its own place afterwards;
// - where the window is, and whether anything is above it, is read from the
//   X server or the compositor (gtk_window_placement.h), never assumed;
// - keeping above is the window manager's above state; with no window
//   manager the window raises itself;
// - window managers ignore no-close and no-minimise hints, so the hints are
//   set and, besides, a close request is refused while closing is off and a
//   minimise is undone by showing the window again (GtkLockdownWindowEvents);
// - X11 has no capture exclusion: content protection succeeds and does
//   nothing;
// - holding the keyboard grabs it, holding the session inhibits logout and
//   user switching (DesktopGrab); hiding the menu and keeping the
//   application shown need nothing beyond the window's own settings;
// - the clipboard is emptied by owning CLIPBOARD and PRIMARY with empty text.

#include <atomic>
#include <functional>
#include <optional>

#include <gtk/gtk.h>

#include "adapters/gtk/gtk_desktop_hold.h"
#include "adapters/gtk/gtk_window.h"
#include "adapters/gtk/gtk_window_placement.h"
#include "ports/webview/lockdown_controls.h"
#include "ports/webview/main_thread.h"

namespace kestrova::gtk {

class GtkLockdownControls final : public webview::LockdownControls {
 public:
  // WINDOW and APP live for the process. On the main thread, once the window
  // exists.
  // PRODUCT_NAME titles the default menu. CLOSE_OTHER_WINDOWS closes the
  // application's other windows, on the main thread (none: there are none).
  GtkLockdownControls(GtkShellWindow& window, GtkApplication* app, webview::MainThread& main_thread,
                      std::string product_name, std::function<void()> close_other_windows = {});

  Result<bool> in_desktop_full_screen() override;
  Status leave_desktop_full_screen() override;
  Status cover_screen(bool on) override;
  Result<webview::WindowPlacement> window_placement() override;
  Status set_always_on_top(bool on) override;
  Status set_resizable(bool on) override;
  Status set_minimizable(bool on) override;
  Status set_closable(bool on) override;
  Status set_content_protected(bool on) override;
  Status set_focus() override;
  Result<bool> is_focused() override;
  Result<std::shared_ptr<webview::Menu>> build_menu(const std::vector<webview::Submenu>& submenus) override;
  Result<std::shared_ptr<webview::Menu>> build_default_menu() override;
  Status set_app_menu(std::shared_ptr<webview::Menu> menu) override;
  Status remove_app_menu() override;
  Status hold_desktop(const webview::DesktopHold& hold) override;
  Status clear_clipboard() override;
  Status close_other_windows() override;

  // Main thread only: what the window-event handlers need to know.
  bool closable() const { return closable_; }
  bool minimizable() const { return minimizable_; }
  bool covers_screen() const { return covers_screen_; }
  GtkWindow* widget() const { return window_.widget(); }
  // Presents the window with a fresh timestamp and takes the keyboard back
  // when a test holds it.
  void present_now();
  // The window's focus as the window manager sees it, else as GTK sees it.
  bool focused_now() const;

 private:
  Status apply(std::function<Status(GtkWindow*)> op);
  Result<bool> ask(std::function<bool(GtkWindow*)> query);
  void update_functions(GtkWindow* window);

  GtkShellWindow& window_;
  GtkApplication* app_;
  webview::MainThread& main_thread_;
  std::string product_name_;
  std::function<void()> close_other_windows_;
  DesktopGrab desktop_grab_;

  // Main thread only.
  bool covers_screen_ = false;
  // The window's own place while it covers an unmanaged screen by itself.
  std::optional<OwnPlace> own_place_;
  bool resizable_ = true;
  bool minimizable_ = true;
  bool closable_ = true;
};

}  // namespace kestrova::gtk
