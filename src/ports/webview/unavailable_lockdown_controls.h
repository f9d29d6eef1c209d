#pragma once
// Lockdown controls for a window that has none: every operation fails with a
// clear text, so lockdown entry is refused rather than half done.

#include "ports/webview/lockdown_controls.h"

namespace kestrova::webview {

LockdownControls& unavailable_lockdown_controls();

}  // namespace kestrova::webview
