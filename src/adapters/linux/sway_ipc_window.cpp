/*
 * Talks to the compositor over a Unix socket in the i3 IPC format, to read the state of this
 * application's window or to change it. Queries and commands both pass through ask_sway, which
 * opens a connection, makes one exchange and closes it, so calls share no connection. It ends in
 * an error, an empty optional when there is no socket to talk to, or the bytes of the reply. A
 * query turns an empty optional into "no window" and other bytes into a walk of the JSON tree; a
 * command turns it into an error.
 */
#include "adapters/linux/sway_ipc_window.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kestrova::linux_platform {
namespace {

// An array without a terminating zero, so sizeof gives the 6 bytes that go on the wire.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kRunCommand = 0;
constexpr uint32_t kGetTree = 4;
// An answer larger than this is no tree of one desktop.
constexpr uint32_t kMaxReply = 32U << 20;

// Owns the descriptor: every early return in ask_sway closes it, and copying is deleted so that it
// is not closed twice.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
// ordinary failure here instead of a SIGPIPE that would end the application.
bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// True only once all SIZE bytes are in; a peer that closes earlier (recv gives 0) is a failure. A
// size of 0 succeeds without reading.
bool read_all(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// One request and its answer on sway's socket for COMPOSITOR_PID.
Result<std::optional<std::string>> ask_sway(const std::string& runtime_dir, int32_t compositor_pid, uint32_t type,
                                            const std::string& payload) {
  if (runtime_dir.empty() || compositor_pid <= 0) return std::optional<std::string>();
  const std::string path =
      runtime_dir + "/sway-ipc." + std::to_string(::geteuid()) + "." + std::to_string(compositor_pid) + ".sock";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too, so the longest path accepted is one byte shorter than
  // sun_path.
  if (path.size() >= sizeof address.sun_path) return error("the sway socket's path is too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return error(std::string("socket: ") + std::strerror(errno));
  // No such socket: the compositor is no sway (or offers no IPC).
  if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::optional<std::string>();
  }
  // Compared before anything is sent, so a mismatch ends the call with no request delivered.
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(socket.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid != compositor_pid) {
    return error("the sway socket is not the compositor's");
  }
  // Bounds each send and recv to one second; one that times out fails with EAGAIN, which write_all
  // and read_all report as false.
  timeval timeout{1, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  // The head is 14 bytes: the magic, then payload length and type as 32-bit numbers in the
  // machine's own byte order. "[pid=42] opacity 1" has 18 bytes, so that request is 32 long.
  std::string request(kMagic, sizeof kMagic);
  const uint32_t header[2] = {static_cast<uint32_t>(payload.size()), type};
  request.append(reinterpret_cast<const char*>(header), sizeof header);
  request += payload;
  if (!write_all(socket.fd(), request.data(), request.size())) return error("sway does not take the request");
  char reply_head[sizeof kMagic + sizeof header];
  if (!read_all(socket.fd(), reply_head, sizeof reply_head) || std::memcmp(reply_head, kMagic, sizeof kMagic) != 0) {
    return error("sway does not answer");
  }
  uint32_t reply_header[2];
  std::memcpy(reply_header, reply_head + sizeof kMagic, sizeof reply_header);
  // The length is the peer's word, so it is checked before a string of that size is allocated.
  if (reply_header[0] > kMaxReply || reply_header[1] != type) return error("sway's answer is not one");
  std::string reply(reply_header[0], '\0');
  if (!read_all(socket.fd(), reply.data(), reply.size())) return error("sway's answer ended early");
  return std::optional<std::string>(std::move(reply));
}

// Walks depth first and keeps the largest match in BEST, with its area in BEST_AREA. The depth
// limit bounds the recursion: the root is 0, and nodes below level 64 are ignored.
void visit(const nlohmann::json& node, int32_t own_pid, std::optional<ports::CompositorWindowState>& best,
           double& best_area, int depth) {
  if (!node.is_object() || depth > 64) return;
  const auto pid = node.find("pid");
  if (pid != node.end() && pid->is_number_integer() && pid->get<int64_t>() == own_pid) {
    const nlohmann::json& rect = node.value("rect", nlohmann::json::object());
    const double area = rect.value("width", 0.0) * rect.value("height", 0.0);
    // Testing BEST first lets a window of zero area count. After 400x300 (120000), one of 800x600
    // (480000) replaces it; a later one of equal area does not.
    if (!best || area > best_area) {
      ports::CompositorWindowState state;
      state.full_screen = node.value("fullscreen_mode", 0) != 0;
      if (const auto opacity = node.find("opacity"); opacity != node.end() && opacity->is_number()) {
        state.opacity = opacity->get<double>();
      }
      state.visible = node.value("visible", true);
      state.focused = node.value("focused", false);
      best = state;
      best_area = area;
    }
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const nlohmann::json& child : *list) visit(child, own_pid, best, best_area, depth + 1);
  }
}

}  // namespace

Result<std::optional<ports::CompositorWindowState>> window_in_sway_tree(std::string_view tree, int32_t own_pid) {
  // With exceptions turned off, malformed text comes back as a discarded value.
  const nlohmann::json root = nlohmann::json::parse(tree, nullptr, false);
  if (root.is_discarded() || !root.is_object()) return error("sway's tree is not JSON");
  std::optional<ports::CompositorWindowState> best;
  double best_area = 0;
  // value() throws when a key is present with an unsuitable type, such as a string under
  // "visible"; a missing key just gives the default.
  try {
    visit(root, own_pid, best, best_area, 0);
  } catch (const nlohmann::json::exception& e) {
    return error(std::string("sway's tree: ") + e.what());
  }
  return best;
}

Result<std::optional<ports::CompositorWindowState>> SwayIpcWindow::window_of(int32_t compositor_pid,
                                                                             int32_t own_pid) const {
  Result<std::optional<std::string>> tree = ask_sway(runtime_dir_, compositor_pid, kGetTree, "");
  if (!tree) return error(tree.error());
  if (!*tree) return std::optional<ports::CompositorWindowState>();
  return window_in_sway_tree(**tree, own_pid);
}

namespace {

// Success means that sway replied; the reply's text, which holds the result of each command, is
// not examined.
Status run_sway_command(const std::string& runtime_dir, int32_t compositor_pid, const std::string& command) {
  Result<std::optional<std::string>> answer = ask_sway(runtime_dir, compositor_pid, kRunCommand, command);
  if (!answer) return error(answer.error());
  if (!*answer) return error("no sway socket");
  return ok_status();
}

}  // namespace

Status SwayIpcWindow::restore_window(int32_t compositor_pid, int32_t own_pid) const {
  // Each command on its own: sway runs them one by one and goes on after one
  // that does not apply (a window not in the scratchpad has nothing to show).
  const std::string criteria = "[pid=" + std::to_string(own_pid) + "] ";
  // A semicolon ends the reach of a criteria, so each command repeats it; without it a command
  // would act on the focused window.
  return run_sway_command(runtime_dir_, compositor_pid,
                          criteria + "scratchpad show; " + criteria + "floating disable; " + criteria + "opacity 1; " +
                              criteria + "fullscreen enable; " + criteria + "focus");
}

// The criteria matches every window of the process, while window_of reports only the largest.
Status SwayIpcWindow::make_opaque(int32_t compositor_pid, int32_t own_pid) const {
  return run_sway_command(runtime_dir_, compositor_pid, "[pid=" + std::to_string(own_pid) + "] opacity 1");
}

}  // namespace kestrova::linux_platform
