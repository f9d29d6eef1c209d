#pragma once
// A quiet machine for tests of the application layer: no processes but our
// own, no windows, an empty keyring, no sound server, no displays.

#include "fakes/fake_desktop.h"
#include "fakes/quiet_stores.h"
#include "ports/platform.h"

namespace kestrova::fakes {

struct QuietMachine {
  QuietMachine() { desktop.table.add(FakeProcessTable::kOwnPid, "kestrova"); }

  FakeDesktop desktop;
  ports::Platform platform = desktop.platform();
};

}  // namespace kestrova::fakes
