/*
 * Finds which processes hold connections to the compositor's socket, and which one listens on it.
 * The kernel's socket dump gives inode numbers, and the /proc descriptor folders say which process
 * holds each inode. connections() joins the two and keeps what it learns between calls, so a
 * process is normally read once, and again only when a connection has no known holder. The cached
 * maps and sets are guarded by one mutex, which connections() holds while it calls scan() and
 * still_holds().
 */
#include "adapters/linux/sock_diag_compositor_clients.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "adapters/linux/proc_text.h"
#include "adapters/linux/unix_sockets.h"

namespace kestrova::linux_platform {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The whole text must be the number: "12x", an empty text and a value too large for T all give
// nothing.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// An absolute display name is used as it is, without needing the runtime folder. Otherwise
// "/run/user/1000" and "wayland-0" give "/run/user/1000/wayland-0". Whether the socket exists is
// not checked here.
Result<std::string> compositor_socket_path(const char* runtime_dir, const char* wayland_display) {
  if (wayland_display == nullptr || *wayland_display == '\0') {
    return error("no compositor socket: WAYLAND_DISPLAY is unset or empty");
  }
  std::string display = wayland_display;
  if (display.starts_with('/')) return display;
  if (runtime_dir == nullptr || *runtime_dir != '/') {
    return error("no compositor socket: XDG_RUNTIME_DIR is not an absolute folder");
  }
  return std::string(runtime_dir) + "/" + display;
}

// Pairs each pid with its start time, which tells a process from a later one that got the same
// pid. A process that ends during the walk is skipped, and an unreadable PROC_ROOT gives an empty
// list.
std::vector<ports::ProcessIdentity> read_process_identities(const std::string& proc_root) {
  std::vector<ports::ProcessIdentity> out;
  const int root_fd = ::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return out;
  // The directory stream owns its descriptor and closes it in closedir(), so it gets a duplicate;
  // root_fd stays ours for the openat() calls.
  DIR* dir = ::fdopendir(::dup(root_fd));
  if (dir == nullptr) {
    ::close(root_fd);
    return out;
  }
  std::array<char, 1024> buffer{};
  while (const dirent* entry = ::readdir(dir)) {
    if (!all_digits(entry->d_name)) continue;
    const std::optional<int32_t> pid = parse_number<int32_t>(entry->d_name);
    if (!pid || *pid <= 0) continue;
    const std::string stat_path = std::string(entry->d_name) + "/stat";
    const int fd = ::openat(root_fd, stat_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (n <= 0) continue;
    const std::optional<ProcStat> stat = parse_proc_stat(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    // A process that has ended can still be listed until its parent collects it; it holds no
    // sockets any more.
    if (stat && !has_ended(stat->state)) out.push_back({*pid, stat->start_time});
  }
  ::closedir(dir);
  ::close(root_fd);
  return out;
}

// Sorts the sockets bound to this file into the listener and, for accepted connections, the inodes
// of the far ends, which are the clients' sockets. For the device, major 8 and minor 1 become 8 *
// 1048576 + 1 = 8388609. Without a listening socket ends.listener stays unset, and that is not an
// error.
Result<CompositorSocketEnds> read_compositor_socket_ends(const std::string& socket_path) {
  struct stat file {};
  if (::stat(socket_path.c_str(), &file) != 0) {
    return error("no compositor socket at " + socket_path + ": " + std::strerror(errno));
  }
  if (!S_ISSOCK(file.st_mode)) return error(socket_path + " is not a socket");

  // sock_diag gives the device as the kernel holds it, not as stat() encodes it.
  const uint32_t file_device =
      (static_cast<uint32_t>(major(file.st_dev)) << 20) | (static_cast<uint32_t>(minor(file.st_dev)) & 0xfffffU);
  CompositorSocketEnds ends;
  Status dumped = dump_unix_sockets({.file = true}, [&](uint64_t inode, const UnixSocket& socket) {
    // Accepted connections keep the listening socket's file; matching the
    // file rather than the bound name ignores a socket someone else bound
    // under the same name elsewhere.
    if (socket.file_inode != file.st_ino || socket.file_device != file_device) return;
    if (socket.state == UnixSocket::State::Listening) {
      ends.listener = inode;
    } else if (socket.peer != 0) {
      ends.peers.push_back(socket.peer);
    }
  });
  if (!dumped) return Error{dumped.error()};
  return ends;
}

// A failed open is kept as a negative descriptor and reported by connections(), since a
// constructor has no result. root_fd_ is opened from the member proc_root_, so that member must be
// declared before it.
SockDiagCompositorClients::SockDiagCompositorClients(std::string socket_path, std::string proc_root)
    : socket_path_(std::move(socket_path)),
      proc_root_(std::move(proc_root)),
      root_fd_(::open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

SockDiagCompositorClients::~SockDiagCompositorClients() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

std::size_t SockDiagCompositorClients::descriptor_scans() const {
  const std::lock_guard lock(mutex_);
  return scans_;
}

// A descriptor number can be closed and given to something else, so a remembered holder is
// confirmed by reading its link again. This costs one lookup instead of a walk through the whole
// folder.
bool SockDiagCompositorClients::still_holds(const Holder& holder, uint64_t inode) const {
  const std::string path = std::to_string(holder.process.pid) + "/fd/" + std::to_string(holder.fd);
  return socket_inode_at(root_fd_, path.c_str()) == inode;
}

// Records PROCESS as a holder of those WANTED inodes it has open. The caller must hold mutex_. The
// process is marked as scanned before its folder is opened, so one we may not read is not tried
// again as new on every call.
void SockDiagCompositorClients::scan(const ports::ProcessIdentity& process,
                                     const std::unordered_set<uint64_t>& wanted) const {
  ++scans_;
  scanned_.insert(process);
  const std::string path = std::to_string(process.pid) + "/fd";
  const int dir_fd = ::openat(root_fd_, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return;  // another user's, or gone
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::optional<uint64_t> inode = socket_inode_at(dir_fd, entry->d_name);
    if (!inode || !wanted.contains(*inode)) continue;
    const std::optional<int> fd = parse_number<int>(entry->d_name);
    if (!fd) continue;
    std::vector<Holder>& holders = holders_[*inode];
    // One descriptor per process and socket is enough. If that one is closed while a duplicate
    // stays open, still_holds() drops the holder and the later search for missing inodes finds the
    // duplicate.
    const bool known =
        std::any_of(holders.begin(), holders.end(), [&](const Holder& h) { return h.process == process; });
    if (!known) holders.push_back({process, *fd});
  }
  ::closedir(dir);
}

// PROCESSES must be the current list: a cached holder not in it, by pid and start time, is taken
// as ended and forgotten. The steps depend on their order: drop what is stale, read new processes,
// search for what is still missing, then build the result.
Result<ports::CompositorConnections> SockDiagCompositorClients::connections(
    std::span<const ports::ProcessIdentity> processes) const {
  if (root_fd_ < 0) return error("cannot read " + proc_root_);
  Result<CompositorSocketEnds> ends = read_compositor_socket_ends(socket_path_);
  if (!ends) return Error{ends.error()};

  std::unordered_set<uint64_t> wanted(ends->peers.begin(), ends->peers.end());
  if (ends->listener) wanted.insert(*ends->listener);
  std::unordered_map<int32_t, uint64_t> start_of;
  start_of.reserve(processes.size());
  for (const ports::ProcessIdentity& p : processes) start_of.emplace(p.pid, p.start_time);
  const auto alive = [&](const ports::ProcessIdentity& p) {
    const auto it = start_of.find(p.pid);
    return it != start_of.end() && it->second == p.start_time;
  };

  const std::lock_guard lock(mutex_);
  // Forget what no longer exists: closed connections, ended processes.
  std::erase_if(holders_, [&](const auto& item) { return !wanted.contains(item.first); });
  // The kernel may give the number of a closed socket to a new one, so an old failure must not
  // outlive its connection.
  std::erase_if(not_found_, [&](uint64_t inode) { return !wanted.contains(inode); });
  std::erase_if(scanned_, [&](const ports::ProcessIdentity& p) { return !alive(p); });
  for (auto& [inode, holders] : holders_) {
    // A copy: clang before 16 cannot capture a structured binding.
    const uint64_t socket_inode = inode;
    std::erase_if(holders, [&](const Holder& h) { return !alive(h.process) || !still_holds(h, socket_inode); });
  }

  // Processes not seen before: read each once.
  for (const ports::ProcessIdentity& p : processes) {
    if (!scanned_.contains(p)) scan(p, wanted);
  }

  // Connections still without a holder were made by older processes since
  // they were read (or handed to them): read those until all are found.
  const auto unmapped = [&] {
    std::unordered_set<uint64_t> out;
    for (uint64_t inode : wanted) {
      const auto it = holders_.find(inode);
      if ((it == holders_.end() || it->second.empty()) && !not_found_.contains(inode)) out.insert(inode);
    }
    return out;
  };
  // If 40 processes are known and one opens another connection, only that inode is missing, and
  // the walk ends as soon as a process holding it has been read.
  std::unordered_set<uint64_t> missing = unmapped();
  if (!missing.empty()) {
    for (const ports::ProcessIdentity& p : processes) {
      if (missing.empty()) break;
      scan(p, missing);
      std::erase_if(missing, [&](uint64_t inode) {
        const auto it = holders_.find(inode);
        return it != holders_.end() && !it->second.empty();
      });
    }
    // Whatever no readable process holds is remembered, so later calls do not walk every process
    // for it again. The entry goes when the connection closes.
    not_found_.insert(missing.begin(), missing.end());
  }

  ports::CompositorConnections out;
  if (ends->listener) {
    const auto it = holders_.find(*ends->listener);
    if (it != holders_.end() && !it->second.empty()) out.compositor = it->second.front().process.pid;
  }
  for (uint64_t peer : ends->peers) {
    const auto it = holders_.find(peer);
    if (it == holders_.end() || it->second.empty()) {
      // Counted and not dropped, so the caller can tell that the list of clients is incomplete.
      ++out.unmapped;
      continue;
    }
    // A socket inherited or passed on can have several holders, and each of them counts as a
    // client.
    for (const Holder& h : it->second) out.clients.push_back(h.process.pid);
  }
  std::sort(out.clients.begin(), out.clients.end());
  // unique() removes only neighbours, hence the sort before it. A process with three connections
  // is listed once.
  out.clients.erase(std::unique(out.clients.begin(), out.clients.end()), out.clients.end());
  return out;
}

}  // namespace kestrova::linux_platform
