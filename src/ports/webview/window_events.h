#pragma once
// What the web view reports of its windows and of its event loop, for the
// program's listeners to act on (and to refuse, where the event allows it).

namespace kestrova::webview {

// A window event as the web view reports it. For a close request the listener
// sets close_prevented when the window must stay open.
struct WindowEvent {
  enum class Kind { CloseRequested, FocusChanged, Other };
  Kind kind = Kind::Other;
  bool focused = false;  // FocusChanged: true when the window gained focus
  bool close_prevented = false;
};

// An event of the application's event loop. For an exit request the callback
// sets exit_prevented when the application must keep running; a restart is
// never prevented.
struct RunEvent {
  enum class Kind { ExitRequested, Other };
  Kind kind = Kind::Other;
  bool restart = false;
  bool exit_prevented = false;
};

}  // namespace kestrova::webview
