// Fuzz target for the reader of sock_diag replies (the kernel's list of Unix
// sockets, from which the compositor's clients are told): every length and
// attribute of a batch is checked before it is used.

#include <cstdint>
#include <cstring>
#include <vector>

#include "adapters/linux/sock_diag_compositor_clients.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  uint64_t inode = 0;
  uint32_t device = 0;
  std::memcpy(&inode, data, 8);
  std::memcpy(&device, data + 8, 4);
  // A copy, aligned as a receive buffer is.
  std::vector<uint64_t> buffer((size - 12 + 7) / 8 + 1);
  std::memcpy(buffer.data(), data + 12, size - 12);
  kestrova::linux_platform::CompositorSocketEnds ends;
  (void)kestrova::linux_platform::read_socket_dump(buffer.data(), size - 12, 0, 0, inode, device, ends);
  return 0;
}
