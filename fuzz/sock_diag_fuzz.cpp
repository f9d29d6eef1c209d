// Fuzz target for the reader of sock_diag replies (the kernel's list of Unix
// sockets, from which the compositor's clients and the display nesting are
// told): every length and attribute of a batch is checked before it is used.

#include <cstdint>
#include <cstring>
#include <vector>

#include "adapters/linux/unix_sockets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  uint64_t inode = 0;
  uint32_t device = 0;
  std::memcpy(&inode, data, 8);
  std::memcpy(&device, data + 8, 4);
  // A copy, aligned as a receive buffer is.
  std::vector<uint64_t> buffer((size - 12 + 7) / 8 + 1);
  std::memcpy(buffer.data(), data + 12, size - 12);
  // Matched against a file as the compositor's reader does.
  std::size_t matched = 0;
  (void)kestrova::linux_platform::read_unix_socket_dump(
      buffer.data(), size - 12, 0, 0, [&](uint64_t, const kestrova::linux_platform::UnixSocket& socket) {
        if (socket.file_inode == inode && socket.file_device == device) ++matched;
      });
  (void)matched;
  return 0;
}
