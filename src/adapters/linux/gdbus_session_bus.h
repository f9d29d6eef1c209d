#pragma once
// The session bus's name owners through GIO's GDBus: the bus daemon's own
// ListNames, GetNameOwner and GetConnectionUnixProcessID, so the process
// named is the one the daemon read from the owner's socket.

#include "ports/session_bus.h"

namespace kestrova::linux_platform {

class GdbusSessionBus final : public ports::SessionBus {
 public:
  Result<std::vector<ports::BusNameOwner>> owners_of(std::span<const std::string_view> names) const override;
};

}  // namespace kestrova::linux_platform
