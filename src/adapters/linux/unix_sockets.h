#pragma once
// The system's Unix stream sockets as the kernel lists them (sock_diag, what
// `ss -x` shows): each socket's inode, whether it listens or is connected,
// the address it is bound to and the inode of its peer. An accepted
// connection carries the address of the socket that accepted it, so the peer
// of a client's end names the server it is connected to; a client's own end
// and both ends of a socket pair carry none. Which process holds a socket is
// read from the descriptors in /proc/PID/fd, of the processes this user may
// look into.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/result.h"

namespace kestrova::linux_platform {

struct UnixSocket {
  enum class State { Listening, Connected };
  State state = State::Connected;
  // The bound address: a path, "@name" for an abstract one, empty for none.
  std::string address;
  uint64_t peer = 0;  // the inode of the other end; 0 for none
  // The file it is bound at, for a listening socket and the connections it
  // accepted (which keep that file); 0 for none. The device is in the
  // kernel's own form: major << 20 | minor.
  uint64_t file_inode = 0;
  uint32_t file_device = 0;
};

// What a dump reads of each socket beyond its state and peer.
struct UnixSocketDetails {
  bool address = false;
  bool file = false;
};

// Called with each socket's inode and what was read of it.
using SeeUnixSocket = std::function<void(uint64_t inode, const UnixSocket& socket)>;

// One batch of a sock_diag dump of the Unix sockets (BYTES, as one receive
// returned them, checked against the request's SEQ and PORTID): SEE is called
// with each listening or connected stream socket in it. The kernel writes
// these replies, yet every length and attribute in them is checked before
// use. True once the dump is done, false while more is to come; an error
// when the batch is not a well-formed reply.
Result<bool> read_unix_socket_dump(const void* bytes, std::size_t size, unsigned int seq, unsigned int portid,
                                   const SeeUnixSocket& see);

// One sock_diag dump of the listening and connected Unix stream sockets,
// reading DETAILS of each, every one given to SEE.
Status dump_unix_sockets(UnixSocketDetails details, const SeeUnixSocket& see);

// Every listening or connected Unix stream socket, by inode, with its
// address: one dump.
Result<std::unordered_map<uint64_t, UnixSocket>> list_unix_sockets();

// The socket inode that descriptor NAME in the descriptor folder DIR_FD
// links to ("socket:[12345]"); nothing for another kind of file.
std::optional<uint64_t> socket_inode_at(int dir_fd, const char* name);

// The inodes of the sockets among PID's descriptors under PROC_ROOT; nothing
// when they cannot be read (another user's process, or gone).
std::optional<std::vector<uint64_t>> sockets_held_by(int32_t pid, const std::string& proc_root = "/proc");

// The processes under PROC_ROOT holding each of WANTED among their
// descriptors, ascending; only processes this user may look into are seen.
std::unordered_map<uint64_t, std::vector<int32_t>> socket_holders(const std::unordered_set<uint64_t>& wanted,
                                                                  const std::string& proc_root = "/proc");

// The parent of PID (PPid in /proc/PID/status); nothing when unreadable.
std::optional<int32_t> parent_of(int32_t pid, const std::string& proc_root = "/proc");

// The X display a socket address belongs to: "/tmp/.X11-unix/X3" and
// "@/tmp/.X11-unix/X3" are display 3.
std::optional<int> x_display_of_address(std::string_view address);

}  // namespace kestrova::linux_platform
