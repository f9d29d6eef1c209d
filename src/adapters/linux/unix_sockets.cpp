/*
 * Asks the kernel over a sock_diag netlink socket for the Unix stream sockets, and finds the
 * processes holding them by reading the descriptor links under a proc folder. The socket inode
 * joins the two halves: it keys the listing and is also the number in the link text. A dump is one
 * request followed by receives until the end message; each batch is checked as a whole, then
 * libmnl hands its messages to a callback that fills a UnixSocket for the caller's function.
 * Nothing is kept between calls.
 */
#include "adapters/linux/unix_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <libmnl/libmnl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <memory>

namespace kestrova::linux_platform {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x" stops early and gives nothing, and so does a value
  // too large for T, such as 2147483648 for int32_t.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int attribute_cb(const nlattr* attr, void* data) {
  auto* table = static_cast<const nlattr**>(data);
  const int type = mnl_attr_get_type(attr);
  // A newer kernel may send attribute types these headers do not know; they are skipped, since the
  // table has slots only up to UNIX_DIAG_MAX.
  if (type >= 0 && type <= UNIX_DIAG_MAX) table[type] = attr;
  return MNL_CB_OK;
}

// Returning MNL_CB_OK for a message that is passed over keeps the batch going; MNL_CB_STOP here
// would be taken by read_unix_socket_dump for the end of the dump.
int socket_cb(const nlmsghdr* message, void* data) {
  const auto& see = *static_cast<const SeeUnixSocket*>(data);
  if (mnl_nlmsg_get_payload_len(message) < sizeof(unix_diag_msg)) return MNL_CB_OK;
  const auto* sock = static_cast<const unix_diag_msg*>(mnl_nlmsg_get_payload(message));
  if (sock->udiag_type != SOCK_STREAM) return MNL_CB_OK;
  std::array<const nlattr*, UNIX_DIAG_MAX + 1> table{};
  if (mnl_attr_parse(message, sizeof(unix_diag_msg), attribute_cb, table.data()) < 0) return MNL_CB_OK;
  UnixSocket socket;
  socket.state = sock->udiag_state == TCP_LISTEN ? UnixSocket::State::Listening : UnixSocket::State::Connected;
  if (const nlattr* name = table[UNIX_DIAG_NAME]; name != nullptr) {
    const auto* bytes = static_cast<const char*>(mnl_attr_get_payload(name));
    const std::size_t size = mnl_attr_get_payload_len(name);
    // An abstract name begins with a zero byte and is delimited by its length alone, so later zero
    // bytes belong to it: the four bytes "\0foo" become "@foo".
    if (size > 0 && bytes[0] == '\0') {
      socket.address = "@" + std::string(bytes + 1, size - 1);
    } else {
      // A path may carry its terminating zero in the payload, or none at all; strnlen drops the
      // first and stays within the payload for the second.
      socket.address.assign(bytes, strnlen(bytes, size));
    }
  }
  if (const nlattr* peer = table[UNIX_DIAG_PEER]; peer != nullptr && mnl_attr_get_payload_len(peer) >= 4) {
    socket.peer = mnl_attr_get_u32(peer);
  }
  if (const nlattr* vfs = table[UNIX_DIAG_VFS];
      vfs != nullptr && mnl_attr_get_payload_len(vfs) >= sizeof(unix_diag_vfs)) {
    unix_diag_vfs file{};
    std::memcpy(&file, mnl_attr_get_payload(vfs), sizeof(file));
    socket.file_inode = file.udiag_vfs_ino;
    socket.file_device = file.udiag_vfs_dev;
  }
  see(sock->udiag_ino, socket);
  return MNL_CB_OK;
}

struct MnlSocketClose {
  void operator()(mnl_socket* socket) const { mnl_socket_close(socket); }
};

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Calls SEE with each socket inode among the descriptors in DIR_FD (taken).
template <typename See>
bool for_each_held_socket(int dir_fd, See see) {
  // Callers pass the result of open directly, so a folder that could not be opened arrives here as
  // a negative number.
  if (dir_fd < 0) return false;
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(dir_fd));
  // fdopendir takes over the descriptor only when it succeeds; on failure it must be closed by
  // hand, and on success closedir does it.
  if (!dir) {
    ::close(dir_fd);
    return false;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;
    if (const std::optional<uint64_t> inode = socket_inode_at(dir_fd, entry->d_name)) see(*inode);
  }
  return true;
}

}  // namespace

Result<bool> read_unix_socket_dump(const void* bytes, std::size_t size, unsigned int seq, unsigned int portid,
                                   const SeeUnixSocket& see) {
  // libmnl compares a message's length with the bytes left as signed
  // numbers, so a length past 2^31 passes and then never moves on: every
  // message is checked here first, as unsigned numbers.
  for (std::size_t at = 0; at < size;) {
    if (size - at < sizeof(nlmsghdr)) return error("a message cut short");
    nlmsghdr header{};
    std::memcpy(&header, static_cast<const char*>(bytes) + at, sizeof header);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - at) return error("a message of a bad length");
    // Messages start on 4-byte boundaries. With 18 bytes left and a length of 18 this moves on by
    // 20, past the end, which ends the loop. The lower bound on the length above keeps a length of
    // 0 from looping forever.
    at += NLMSG_ALIGN(header.nlmsg_len);
  }
  // Cleared so that a value left by an earlier call is not reported as the reason for this
  // failure.
  errno = 0;
  const int run = mnl_cb_run(bytes, size, seq, portid, socket_cb, const_cast<SeeUnixSocket*>(&see));
  if (run < 0) return error(errno != 0 ? std::strerror(errno) : "a malformed reply");
  return run == MNL_CB_STOP;
}

// An error can come after SEE was already given sockets from earlier batches, so the caller must
// treat what it gathered as incomplete.
Status dump_unix_sockets(UnixSocketDetails details, const SeeUnixSocket& see) {
  std::unique_ptr<mnl_socket, MnlSocketClose> netlink(mnl_socket_open2(NETLINK_SOCK_DIAG, SOCK_CLOEXEC));
  if (!netlink || mnl_socket_bind(netlink.get(), 0, MNL_SOCKET_AUTOPID) < 0) {
    return error(std::string("cannot list the system's sockets (sock_diag): ") + std::strerror(errno));
  }
  // Large enough that the kernel packs many sockets into each reply.
  std::vector<char> buffer(32 * 1024);
  // The request is built in the buffer that later receives the replies, so the first receive
  // overwrites it; what the checks need afterwards, seq and the port id, is held outside it.
  nlmsghdr* request = mnl_nlmsg_put_header(buffer.data());
  request->nlmsg_type = SOCK_DIAG_BY_FAMILY;
  request->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  const uint32_t seq = 1;
  request->nlmsg_seq = seq;
  auto* filter = static_cast<unix_diag_req*>(mnl_nlmsg_put_extra_header(request, sizeof(unix_diag_req)));
  filter->sdiag_family = AF_UNIX;
  // The states are a bit mask over the TCP state numbers, which Unix sockets share here: listening
  // is 10 and established is 1, giving 1024 + 2 = 1026.
  filter->udiag_states = (1U << TCP_LISTEN) | (1U << TCP_ESTABLISHED);
  filter->udiag_show =
      UDIAG_SHOW_PEER | (details.address ? UDIAG_SHOW_NAME : 0U) | (details.file ? UDIAG_SHOW_VFS : 0U);
  if (mnl_socket_sendto(netlink.get(), request, request->nlmsg_len) < 0) {
    return error(std::string("cannot list the system's sockets (sock_diag): ") + std::strerror(errno));
  }
  const unsigned int portid = mnl_socket_get_portid(netlink.get());
  for (;;) {
    const ssize_t n = mnl_socket_recvfrom(netlink.get(), buffer.data(), buffer.size());
    if (n < 0) return error(std::string("reading the socket list (sock_diag): ") + std::strerror(errno));
    Result<bool> done = read_unix_socket_dump(buffer.data(), static_cast<std::size_t>(n), seq, portid, see);
    if (!done) return error("reading the socket list (sock_diag): " + done.error());
    if (*done) return ok_status();
  }
}

Result<std::unordered_map<uint64_t, UnixSocket>> list_unix_sockets() {
  std::unordered_map<uint64_t, UnixSocket> sockets;
  Status dumped = dump_unix_sockets({.address = true},
                                    [&](uint64_t inode, const UnixSocket& socket) { sockets.emplace(inode, socket); });
  if (!dumped) return Error{dumped.error()};
  return sockets;
}

std::optional<uint64_t> socket_inode_at(int dir_fd, const char* name) {
  std::array<char, 64> link{};
  const ssize_t n = ::readlinkat(dir_fd, name, link.data(), link.size());
  // readlinkat cuts a long target without saying so and adds no terminator, so a completely filled
  // buffer may be a cut text and is refused.
  if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return std::nullopt;
  const std::string_view text(link.data(), static_cast<std::size_t>(n));
  constexpr std::string_view kPrefix = "socket:[";
  if (!text.starts_with(kPrefix) || !text.ends_with(']')) return std::nullopt;
  // "socket:[12345]" has 14 characters; less the 8 of the prefix and the closing bracket, 5 digits
  // remain.
  return parse_number<uint64_t>(text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1));
}

// A socket held through several descriptors appears once for each, and a process without sockets
// gives an empty list rather than nothing.
std::optional<std::vector<uint64_t>> sockets_held_by(int32_t pid, const std::string& proc_root) {
  const std::string path = proc_root + "/" + std::to_string(pid) + "/fd";
  std::vector<uint64_t> out;
  if (!for_each_held_socket(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                            [&](uint64_t inode) { out.push_back(inode); })) {
    return std::nullopt;
  }
  return out;
}

std::unordered_map<uint64_t, std::vector<int32_t>> socket_holders(const std::unordered_set<uint64_t>& wanted,
                                                                  const std::string& proc_root) {
  std::unordered_map<uint64_t, std::vector<int32_t>> out;
  if (wanted.empty()) return out;
  std::unique_ptr<DIR, DirClose> processes(::opendir(proc_root.c_str()));
  if (!processes) return out;
  while (const dirent* process = ::readdir(processes.get())) {
    if (!all_digits(process->d_name)) continue;
    const std::optional<int32_t> pid = parse_number<int32_t>(process->d_name);
    if (!pid) continue;
    const std::string path = proc_root + "/" + process->d_name + "/fd";
    // The result is ignored on purpose: a process that has ended or may not be looked into adds no
    // holders, and the scan goes on.
    for_each_held_socket(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), [&](uint64_t inode) {
      if (!wanted.contains(inode)) return;
      std::vector<int32_t>& holders = out[inode];
      // One process's descriptors are visited in a row, so comparing with the last entry is enough
      // to list it once. This relies on sorting only after the scan.
      if (holders.empty() || holders.back() != *pid) holders.push_back(*pid);
    });
  }
  for (auto& [inode, holders] : out) std::sort(holders.begin(), holders.end());
  return out;
}

std::optional<int32_t> parent_of(int32_t pid, const std::string& proc_root) {
  std::ifstream status(proc_root + "/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    constexpr std::string_view kKey = "PPid:";
    if (!line.starts_with(kKey)) continue;
    std::string_view value = std::string_view(line).substr(kKey.size());
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    return parse_number<int32_t>(value);
  }
  return std::nullopt;
}

std::optional<int> x_display_of_address(std::string_view address) {
  if (address.starts_with('@')) address.remove_prefix(1);
  constexpr std::string_view kFolder = "/tmp/.X11-unix/X";
  if (!address.starts_with(kFolder)) return std::nullopt;
  address.remove_prefix(kFolder.size());
  // Refuses a bare "X" and a sign, which parse_number would accept for an int: "X-1" is no
  // display.
  if (!all_digits(address)) return std::nullopt;
  return parse_number<int>(address);
}

}  // namespace kestrova::linux_platform
