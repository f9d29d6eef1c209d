#pragma once
// The user's regular applications as the desktop shows them: programs with an
// ordinary window in the task bar. Implementations may be called from several
// threads at once; without a desktop they report nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::ports {

struct WorkspaceApp {
  int32_t pid = 0;
  std::optional<std::string> name;       // the application's display name
  std::optional<std::string> bundle_id;  // the application id, when known
  // The process PID, which the desktop names as the windows' owner, has
  // ended, and yet the windows stay: a process it started holds on to them
  // (a program that forked and let its first process exit). No signal can
  // be aimed at the holder; request_close_windows(PID) ends the windows.
  bool owner_ended = false;
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // One entry per process owning a regular window, in the desktop's order.
  virtual std::vector<WorkspaceApp> regular_apps() const = 0;

  // Asks every window of PID to close, as the window's close button would.
  // Where PID has ended but windows the desktop names it the owner of stay
  // (owner_ended), those are ended outright: nothing else reaches them.
  // False when PID has no window on the desktop (nothing was asked).
  virtual bool request_close_windows(int32_t pid) const = 0;

  // Every process connected to the display server as a client, with a
  // window or without one (a program reading the screen needs none), each
  // once, ascending; as the server itself names its local clients, never as
  // the clients say. Nothing where the server cannot be asked (no display,
  // no such facility, no answer in time). The default knows none.
  virtual std::optional<std::vector<int32_t>> client_pids() const { return std::nullopt; }
};

}  // namespace kestrova::ports
