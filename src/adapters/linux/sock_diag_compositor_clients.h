#pragma once
// The Wayland compositor's clients as the kernel lists them. The compositor
// listens on a Unix socket; each connection it accepts carries the address of
// that socket, and the sock_diag netlink interface lists those accepted ends
// with the inode of the socket at the other end (what `ss -xp` shows). The
// process holding that inode among its descriptors (/proc/PID/fd) is the
// client. No protocol of any compositor is involved, so this works alike for
// every compositor and for native, flatpak and snap clients.
//
// Reading every descriptor of every process each pass would cost more than
// the rest of a pass together, so the reader remembers, per process (id and
// start time), which connections it was seen holding and at which descriptor:
//  - a known holder is checked with one readlink of that descriptor;
//  - a process not seen before (or a new process under an old id) has its
//    descriptors read once, so a child that inherited a connection is found;
//  - a connection no remembered or new process holds (an old process that
//    connected since) has the older processes read until it is found; one
//    that no readable process holds is not searched for again.
// A descriptor handed to an older process over a socket, for a connection
// already attributed to its first holder, is the one case this misses.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "ports/compositor_clients.h"

namespace kestrova::linux_platform {

// The compositor's socket, the one reading of it: WAYLAND_DISPLAY when it is
// an absolute path, else that name in XDG_RUNTIME_DIR. An error outside a
// Wayland session, which an unset or empty WAYLAND_DISPLAY is, as it is for
// the display session (linux_platform::session_from_environment): the
// session names its socket, and one merely found under the default name
// ("wayland-0") may be another compositor's. An error too when no absolute
// folder is given for a relative name. Either argument may be null.
Result<std::string> compositor_socket_path(const char* runtime_dir, const char* wayland_display);

// Every process under PROC_ROOT with its start time, in system order; those
// that end while being read are left out.
std::vector<ports::ProcessIdentity> read_process_identities(const std::string& proc_root = "/proc");

// One end of a connection to the compositor, as the kernel lists it.
struct CompositorSocketEnds {
  std::optional<uint64_t> listener;  // inode of the listening socket
  std::vector<uint64_t> peers;       // inode of the client end of each accepted connection
};

// One sock_diag dump of the Unix sockets: the listening socket bound at
// SOCKET_PATH (told by the device and inode of its file) and the connections
// it accepted.
Result<CompositorSocketEnds> read_compositor_socket_ends(const std::string& socket_path);

class SockDiagCompositorClients final : public ports::CompositorClients {
 public:
  explicit SockDiagCompositorClients(std::string socket_path, std::string proc_root = "/proc");
  ~SockDiagCompositorClients() override;
  SockDiagCompositorClients(const SockDiagCompositorClients&) = delete;
  SockDiagCompositorClients& operator=(const SockDiagCompositorClients&) = delete;

  Result<ports::CompositorConnections> connections(std::span<const ports::ProcessIdentity> processes) const override;
  // The X server at the other end of this application's X connection is the
  // process that listens on the compositor's socket (mutter, KWin and
  // wlroots make Xwayland's sockets themselves), or Xwayland started by it;
  // both told by the kernel (SO_PEERCRED), never by a name.
  Status check_x_display() const override;

  // Descriptor folders read since construction (for tests and benchmarks).
  std::size_t descriptor_scans() const;

 private:
  struct Holder {
    ports::ProcessIdentity process;
    int fd = -1;
  };
  struct IdentityHash {
    std::size_t operator()(const ports::ProcessIdentity& p) const noexcept {
      return std::hash<uint64_t>{}(p.start_time * 0x9e3779b97f4a7c15ULL ^ static_cast<uint32_t>(p.pid));
    }
  };

  // Reads PROCESS's descriptors, remembering where it holds any of WANTED.
  void scan(const ports::ProcessIdentity& process, const std::unordered_set<uint64_t>& wanted) const;
  bool still_holds(const Holder& holder, uint64_t inode) const;

  std::string socket_path_;
  std::string proc_root_;
  int root_fd_ = -1;

  mutable std::mutex mutex_;
  mutable std::unordered_map<uint64_t, std::vector<Holder>> holders_;  // socket inode -> who holds it
  mutable std::unordered_set<ports::ProcessIdentity, IdentityHash> scanned_;
  mutable std::unordered_set<uint64_t> not_found_;  // inodes a full search did not find
  mutable std::size_t scans_ = 0;
};

}  // namespace kestrova::linux_platform
