/*
 * Works out whether a display server is itself a client of another one by walking a snapshot of
 * the Unix sockets. nested_in finds the processes that hold the server's listening socket, then
 * Reader::host_of follows each one's client connections to the socket at the other end and asks
 * which display server that belongs to. The helpers of Reader answer from the same two maps,
 * sockets by inode and holding processes by inode, so one call works on one reading of both.
 * Process names, parents and lock files are looked up later, when a step needs them.
 */
#include "adapters/linux/display_nesting.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "adapters/linux/unix_sockets.h"

namespace kestrova::linux_platform {
namespace {

using Sockets = std::unordered_map<uint64_t, UnixSocket>;
using Holders = std::unordered_map<uint64_t, std::vector<int32_t>>;

// Nested display servers seen in practice go one or two deep; the bound
// only keeps a loop of socket pairs from going round.
constexpr int kDepth = 4;

// Either mark is enough: "/tmp/shell" counts when "/tmp/shell.lock" is a regular file,
// "/run/user/1000/wayland-0" by its name alone. Addresses without a leading slash are refused
// first, so rfind below has a slash to find.
bool is_wayland_socket(const std::string& address) {
  if (address.empty() || address.front() != '/') return false;
  struct stat lock {};
  if (::stat((address + ".lock").c_str(), &lock) == 0 && S_ISREG(lock.st_mode)) return true;
  const std::string_view name = std::string_view(address).substr(address.rfind('/') + 1);
  return name.starts_with("wayland-");
}

std::string base_name(const std::string& address) { return address.substr(address.rfind('/') + 1); }

// The process may have ended since the sockets were listed; the read then leaves the name empty
// and the answer is "pid 1234", so a host found is still reported.
std::string process_name(int32_t pid, const std::string& proc_root) {
  std::ifstream comm(proc_root + "/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? "pid " + std::to_string(pid) : name;
}

// Holds references only, so the maps and the root must outlive it. Each holder list must be in
// ascending order, as the binary searches rely on it.
struct Reader {
  const Sockets& sockets;
  const Holders& holders;
  const std::string& proc_root;

  bool holds(int32_t pid, uint64_t inode) const {
    const auto it = holders.find(inode);
    return it != holders.end() && std::binary_search(it->second.begin(), it->second.end(), pid);
  }

  // Scans the whole map, as it is keyed by inode and not by process. The result follows the hash
  // map's order, so a caller that stops at its first match cannot count on which one that is.
  std::vector<uint64_t> held_by(int32_t pid) const {
    std::vector<uint64_t> out;
    for (const auto& [inode, pids] : holders) {
      if (std::binary_search(pids.begin(), pids.end(), pid)) out.push_back(inode);
    }
    return out;
  }

  // The first Wayland compositor's socket PID listens on.
  std::optional<std::string> wayland_listener_of(int32_t pid) const {
    for (uint64_t inode : held_by(pid)) {
      const auto it = sockets.find(inode);
      if (it != sockets.end() && it->second.state == UnixSocket::State::Listening &&
          is_wayland_socket(it->second.address)) {
        return it->second.address;
      }
    }
    return std::nullopt;
  }

  // Whether X display DISPLAY is COMPOSITOR's own: it holds one of the
  // display's listening sockets itself, or the process holding one is its
  // child (the Xwayland it started).
  bool own_x_display(int32_t compositor, int display) const {
    for (const auto& [inode, socket] : sockets) {
      if (socket.state != UnixSocket::State::Listening || x_display_of_address(socket.address) != display) continue;
      const auto it = holders.find(inode);
      if (it == holders.end()) continue;
      for (int32_t pid : it->second) {
        if (pid == compositor || parent_of(pid, proc_root) == compositor) return true;
      }
    }
    return false;
  }

  // Whether X server SERVER is COMPOSITOR's Xwayland.
  bool xwayland_of(int32_t server, int32_t compositor) const {
    // Being the compositor's child settles it without a scan. Otherwise the display the server
    // listens on is looked up, which also recognises an Xwayland started through a process in
    // between, as long as the compositor holds a listening socket of that display.
    if (parent_of(server, proc_root) == compositor) return true;
    for (uint64_t inode : held_by(server)) {
      const auto it = sockets.find(inode);
      if (it == sockets.end() || it->second.state != UnixSocket::State::Listening) continue;
      const std::optional<int> display = x_display_of_address(it->second.address);
      if (display && own_x_display(compositor, *display)) return true;
    }
    return false;
  }

  // Gives the first connection of SERVER that leads to a foreign display server, named with the
  // process that makes the connection and the display it reaches. Depth counts the steps from an
  // Xwayland to its compositor: 0 to 4 are looked at, beyond that the answer is nothing.
  std::optional<ports::NestedDisplay> host_of(int32_t server, int depth) const {
    if (depth > kDepth) return std::nullopt;
    for (uint64_t inode : held_by(server)) {
      const auto own = sockets.find(inode);
      // Only the client ends of connections: an accepted end carries the
      // server's own address, a listening socket is no connection.
      if (own == sockets.end() || own->second.state != UnixSocket::State::Connected || !own->second.address.empty())
        continue;
      const auto peer = sockets.find(own->second.peer);
      if (peer == sockets.end()) continue;
      const std::string& address = peer->second.address;
      if (!address.empty()) {
        if (const std::optional<int> display = x_display_of_address(address)) {
          // A compositor can be a client of its own Xwayland; counting that would make it nested
          // in itself. The listener check for Wayland sockets below serves the same end.
          if (own_x_display(server, *display)) continue;
          return ports::NestedDisplay{process_name(server, proc_root), ":" + std::to_string(*display)};
        }
        if (is_wayland_socket(address) && !holds_listener(server, address)) {
          return ports::NestedDisplay{process_name(server, proc_root), base_name(address)};
        }
        // A named peer that is no display, such as a message bus, tells nothing about nesting and
        // must not reach the socket pair case.
        continue;
      }
      // A socket pair: a connection to whoever holds the other end.
      const auto other = holders.find(own->second.peer);
      if (other == holders.end()) continue;
      for (int32_t holder : other->second) {
        if (holder == server) continue;
        const std::optional<std::string> compositor = wayland_listener_of(holder);
        if (!compositor) continue;
        // The compositor's own Xwayland shows what the compositor shows.
        if (!wayland_listener_of(server) && xwayland_of(server, holder)) return host_of(holder, depth + 1);
        return ports::NestedDisplay{process_name(server, proc_root), base_name(*compositor)};
      }
    }
    return std::nullopt;
  }

  bool holds_listener(int32_t pid, const std::string& address) const {
    for (uint64_t inode : held_by(pid)) {
      const auto it = sockets.find(inode);
      if (it != sockets.end() && it->second.state == UnixSocket::State::Listening && it->second.address == address)
        return true;
    }
    return false;
  }
};

}  // namespace

// "unix:3.0" loses "unix", the colon and ".0", and gives 3. "host:3" has no leading colon, ":"
// leaves no digits and ":3x" is not read to its end, so these give nothing.
std::optional<int> local_x_display(const char* display) {
  if (display == nullptr) return std::nullopt;
  std::string_view text(display);
  if (text.starts_with("unix:")) text.remove_prefix(4);
  if (!text.starts_with(':')) return std::nullopt;
  text.remove_prefix(1);
  if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) text = text.substr(0, dot);
  int number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || number < 0) return std::nullopt;
  return number;
}

SockDiagDisplayNesting::SockDiagDisplayNesting(std::optional<std::string> wayland_socket, std::optional<int> x_display,
                                               std::string proc_root)
    : wayland_socket_(std::move(wayland_socket)), x_display_(x_display), proc_root_(std::move(proc_root)) {}

Result<std::optional<ports::NestedDisplay>> SockDiagDisplayNesting::nested_in(ports::DisplayServer server) const {
  const bool wayland = server == ports::DisplayServer::Wayland;
  if (wayland && !wayland_socket_) return error("no Wayland compositor socket is known");
  if (!wayland && !x_display_) return error("no local X display is known");
  Result<Sockets> sockets = list_unix_sockets();
  if (!sockets) return Error{sockets.error()};

  // Holders are wanted for every socket, not just the listeners: host_of also needs those of the
  // servers' connections and of their peers.
  std::unordered_set<uint64_t> all;
  all.reserve(sockets->size());
  std::vector<uint64_t> listeners;
  for (const auto& [inode, socket] : *sockets) {
    all.insert(inode);
    if (socket.state != UnixSocket::State::Listening) continue;
    if (wayland ? socket.address == *wayland_socket_ : x_display_of_address(socket.address) == x_display_) {
      listeners.push_back(inode);
    }
  }
  // An error here keeps "cannot tell" apart from the empty optional at the end, which means not
  // nested.
  if (listeners.empty()) {
    return error(wayland ? "nothing listens on " + *wayland_socket_
                         : "nothing listens on X display :" + std::to_string(*x_display_));
  }
  const Holders holders = socket_holders(all, proc_root_);
  const Reader reader{*sockets, holders, proc_root_};
  std::vector<int32_t> servers;
  for (uint64_t inode : listeners) {
    if (const auto it = holders.find(inode); it != holders.end()) {
      servers.insert(servers.end(), it->second.begin(), it->second.end());
    }
  }
  // One process may hold several of the listeners; sorting brings its repeats together, which
  // unique needs to drop them.
  std::sort(servers.begin(), servers.end());
  servers.erase(std::unique(servers.begin(), servers.end()), servers.end());
  for (int32_t pid : servers) {
    if (std::optional<ports::NestedDisplay> host = reader.host_of(pid, 0)) return host;
  }
  return std::optional<ports::NestedDisplay>{};
}

}  // namespace kestrova::linux_platform
