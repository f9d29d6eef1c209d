#pragma once
// The user's session bus as a place programs meet: which process owns a
// well-known name. Some desktop services trust a caller for owning a name
// (GNOME Shell takes a screenshot for whoever owns org.gnome.Screenshot),
// and a name is free to take for any program on the bus, with no display
// connection at all. Implementations may be called from several threads at
// once.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kestrova::ports {

struct BusNameOwner {
  std::string name;  // the well-known name
  // The process the bus daemon names for the owning connection (from the
  // socket's credentials, not from anything the owner says); 0 when the bus
  // cannot tell.
  int32_t pid = 0;

  bool operator==(const BusNameOwner&) const = default;
};

class SessionBus {
 public:
  virtual ~SessionBus() = default;

  // The owners of those of NAMES that are owned now, in the order of NAMES.
  // An error when the bus cannot be reached or does not answer.
  virtual Result<std::vector<BusNameOwner>> owners_of(std::span<const std::string_view> names) const = 0;
};

}  // namespace kestrova::ports
