// The sock_diag reader's fuzz target builds the compositor-clients reader
// alone, without the X11 session and program checks its X display check
// needs (compositor_x_display.cpp): that check is not what is fuzzed, and
// nothing in the target calls it.

#include "adapters/linux/sock_diag_compositor_clients.h"

namespace kestrova::linux_platform {

Status SockDiagCompositorClients::check_x_display() const { return ok_status(); }

}  // namespace kestrova::linux_platform
