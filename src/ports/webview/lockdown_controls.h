#pragma once
// The window and application operations that lockdown needs beyond the plain
// window interface, named for what a test wants of them: covering the
// screen, staying above, window controls, capture protection, the
// application menu, holding the desktop (keyboard, session, menu bar) and the
// clipboard. Each platform's adapter translates them into its own means.
// Every operation may be called from any thread; off the main thread the web
// view carries it out there. Queries wait for their answer, settings return
// once they have been handed over. Failures come back as error texts.

#include <memory>
#include <optional>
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

// What a test holds of the desktop beyond its own window. Each field is one
// intent; the adapter carries each with what its platform offers, or with
// nothing where the window's own settings already do it.
struct DesktopHold {
  // The desktop's menu bar, dock and panels are out of sight, and its system
  // menu cannot be opened.
  bool hide_menu = false;
  // Keys that switch applications or force one to quit (Alt+Tab, Super)
  // reach the window, not the desktop.
  bool hold_keyboard = false;
  // Nobody logs out, shuts down or switches user.
  bool hold_session = false;
  // The application cannot be hidden.
  bool keep_shown = false;

  friend bool operator==(const DesktopHold&, const DesktopHold&) = default;
};

// Nothing held: the desktop as the user had it.
inline constexpr DesktopHold kHoldNothing{};
// Everything a test holds.
inline constexpr DesktopHold kTestHold{true, true, true, true};

// A rectangle of the screen in the display server's own coordinates: X11's
// root-window pixels, or the compositor's global space as the toolkit
// reports it on Wayland. 0,0 is the top left of the screen.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// Where the display server has the window now, as it shows it: never what
// was asked of it.
struct WindowPlacement {
  // The window with its frame; empty when it is not on screen.
  ScreenRect window;
  // The monitor (output) the window is on: the one it overlaps most. Other
  // monitors are not the window's to cover.
  ScreenRect output;
  // Whether no window of another program is stacked above it. Nothing where
  // the display server does not tell (a Wayland compositor keeps the stack
  // to itself, and keeps a window it holds full screen above the others).
  std::optional<bool> on_top;
};

class LockdownControls {
 public:
  virtual ~LockdownControls() = default;

  // Whether the window is full screen by the desktop's own means (the user's
  // choice), as opposed to covering the screen for a test below. Covering
  // the screen has no effect while the window is in that mode, so a test
  // leaves it first; leaving takes effect some time after the call returns.
  virtual Result<bool> in_desktop_full_screen() = 0;
  virtual Status leave_desktop_full_screen() = 0;

  // On: the window covers the whole screen in place, over panels and docks.
  // Off: the window's frame and size come back.
  virtual Status cover_screen(bool on) = 0;
  // Where the window is and what is above it, read from the display server.
  virtual Result<WindowPlacement> window_placement() = 0;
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

  // Holds what HOLD names of the desktop and releases the rest (kHoldNothing
  // releases everything). Main thread only: called elsewhere it does nothing
  // and says so.
  virtual Status hold_desktop(const DesktopHold& hold) = 0;

  // Empties the clipboard the user copies and pastes with, and the selection.
  virtual Status clear_clipboard() = 0;

  // Closes every other window of the application (those pages opened).
  virtual Status close_other_windows() = 0;
};

}  // namespace kestrova::webview
