// Whether the X display this application uses is the one its compositor
// serves: the compositor itself, or the compositor's own Xwayland (its
// child, running the system's Xwayland). A DISPLAY of the user's choosing
// (an Xvfb of theirs) would make every X11 check read a decoy.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "adapters/linux/proc_text.h"
#include "adapters/linux/sock_diag_compositor_clients.h"
#include "adapters/linux/system_program.h"
#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {

namespace {

// The process that listens on the Unix socket FD is connected to, as the
// kernel recorded it when that process called listen(); nothing when it has
// ended or FD is no local connection.
std::optional<pid_t> listening_process(int fd) {
  struct ucred peer {};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return std::nullopt;
  return peer.pid;
}

std::optional<pid_t> socket_listener(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::optional<pid_t> pid;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) pid = listening_process(fd);
  ::close(fd);
  return pid;
}

std::string read_small_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string text(4096, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
  return text;
}

std::string process_name(const std::string& proc_root, pid_t pid) {
  const std::optional<ProcStat> stat =
      parse_proc_stat(read_small_file(proc_root + "/" + std::to_string(pid) + "/stat"));
  return stat && !stat->name.empty() ? stat->name : "an unknown program";
}

// The parent of PID, as its stat line gives it.
std::optional<pid_t> parent_process(const std::string& proc_root, pid_t pid) {
  const std::optional<ProcStat> stat =
      parse_proc_stat(read_small_file(proc_root + "/" + std::to_string(pid) + "/stat"));
  if (!stat || stat->parent == 0) return std::nullopt;
  return stat->parent;
}

}  // namespace

Status SockDiagCompositorClients::check_x_display() const {
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return ok_status();
  const char* display = std::getenv("DISPLAY");
  const std::string shown = std::string("the X display ") + (display != nullptr ? display : "");
  const std::optional<pid_t> server = listening_process(xcb_get_file_descriptor(session->connection()));
  if (!server) return error(std::string(ports::kXDisplayPrefix) + shown + " is not one of this computer's own");
  const std::optional<pid_t> compositor = socket_listener(socket_path_);
  if (!compositor) return error(std::string(ports::kXDisplayPrefix) + "the compositor cannot be told");
  if (*server == *compositor) return ok_status();
  if (parent_process(proc_root_, *server) == compositor &&
      SystemPrograms(proc_root_).name(*server) == std::optional<std::string>("Xwayland")) {
    return ok_status();
  }
  return error(std::string(ports::kXDisplayPrefix) + shown + " is served by " + process_name(proc_root_, *server) +
               " (pid " + std::to_string(*server) + "), not by the compositor's Xwayland");
}

}  // namespace kestrova::linux_platform
