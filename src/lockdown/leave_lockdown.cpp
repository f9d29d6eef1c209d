#include "lockdown/leave_lockdown.h"

namespace kestrova::lockdown {

// Placeholder until lockdown entry and leave are built: nothing to undo yet.
Status leave_lockdown(AppContext&, webview::Window&) { return ok_status(); }

}  // namespace kestrova::lockdown
