#pragma once
// The window and application operations that lockdown needs beyond the plain
// window interface: full screen, stacking, window controls, capture
// protection, the application menu, the presentation options and the
// clipboard. Every operation may be called from any thread; off the main
// thread the web view carries it out there. Queries wait for their answer,
// settings return once they have been handed over. Failures come back as
// error texts.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace kestrova::webview {

// The application's standard menu items. Each has its platform title, action
// and keyboard shortcut; the editing items act on the page that has focus.
enum class MenuItem { Undo, Redo, Separator, Cut, Copy, Paste, SelectAll, Quit };

struct Submenu {
  std::string title;
  std::vector<MenuItem> items;
};

// An application menu as the platform built it; opaque to the caller.
class Menu {
 public:
  virtual ~Menu() = default;
};

// The presentation options of the application: all released, and the set in
// force during a test (hidden dock and menu bar, no application switching, no
// force quit, no logout, no hiding).
inline constexpr std::uint32_t kPresentationDefault = 0;
inline constexpr std::uint32_t kPresentationLockdown = 506;

class LockdownControls {
 public:
  virtual ~LockdownControls() = default;

  // The system's own full-screen mode, as opposed to the simple full screen
  // below. Leaving it takes effect some time after the call returns.
  virtual Result<bool> is_system_fullscreen() = 0;
  virtual Status set_system_fullscreen(bool on) = 0;

  // On: the window covers the whole screen in place. Off: the window's frame
  // and size come back.
  virtual Status set_simple_fullscreen(bool on) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_resizable(bool on) = 0;
  virtual Status set_minimizable(bool on) = 0;
  virtual Status set_closable(bool on) = 0;
  virtual Status set_content_protected(bool on) = 0;

  virtual Status set_focus() = 0;
  virtual Result<bool> is_focused() = 0;

  // A menu of SUBMENUS, in order, all enabled.
  virtual Result<std::shared_ptr<Menu>> build_menu(const std::vector<Submenu>& submenus) = 0;
  // The menu the application has outside a test.
  virtual Result<std::shared_ptr<Menu>> build_default_menu() = 0;
  virtual Status set_app_menu(std::shared_ptr<Menu> menu) = 0;
  virtual Status remove_app_menu() = 0;

  // Main thread only: called elsewhere it does nothing and says so. OPTIONS is
  // kPresentationLockdown or kPresentationDefault.
  virtual Status set_presentation_options(std::uint32_t options) = 0;

  // Empties the clipboard the user copies and pastes with, and the selection.
  virtual Status clear_clipboard() = 0;

  // Closes every other window of the application (those pages opened).
  virtual Status close_other_windows() = 0;
};

}  // namespace kestrova::webview
