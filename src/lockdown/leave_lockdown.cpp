/*
 * Takes the window's lockdown controls, passes them on and returns the resulting status unchanged.
 */
#include "lockdown/leave_lockdown.h"

#include "lockdown/lockdown_commands.h"

namespace kestrova::lockdown {

Status leave_lockdown(AppContext& app, webview::Window& window) {
  return leave_lockdown(app, window.lockdown_controls());
}

}  // namespace kestrova::lockdown
