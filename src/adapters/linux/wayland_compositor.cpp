#include "adapters/linux/wayland_compositor.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

namespace kestrova::linux_platform {

namespace {

// Flag of a listening socket in /proc/net/unix (__SO_ACCEPTCON).
constexpr unsigned long kAcceptingConnections = 0x10000;

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The inode of the listening socket bound at PATH.
std::optional<unsigned long> listening_inode(const std::string& proc_root, const std::string& path) {
  std::ifstream table(proc_root + "/net/unix");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    // Num RefCount Protocol Flags Type St Inode Path
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, state, path_field;
    unsigned long inode = 0;
    if (!(fields >> num >> refs >> protocol >> flags >> type >> state >> inode)) continue;
    std::getline(fields >> std::ws, path_field);
    if (path_field != path) continue;
    unsigned long flag_bits = 0;
    std::from_chars(flags.data(), flags.data() + flags.size(), flag_bits, 16);
    if (flag_bits & kAcceptingConnections) return inode;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> wayland_socket_path(const char* runtime_dir, const char* wayland_display) {
  if (wayland_display == nullptr || *wayland_display == '\0') return std::nullopt;
  if (*wayland_display == '/') return std::string(wayland_display);
  if (runtime_dir == nullptr || *runtime_dir != '/') return std::nullopt;
  return std::string(runtime_dir) + "/" + wayland_display;
}

std::optional<int32_t> wayland_compositor_pid(const std::string& proc_root, const std::string& socket_path) {
  const std::optional<unsigned long> inode = listening_inode(proc_root, socket_path);
  if (!inode) return std::nullopt;
  const std::string wanted = "socket:[" + std::to_string(*inode) + "]";
  DIR* processes = ::opendir(proc_root.c_str());
  if (processes == nullptr) return std::nullopt;
  std::optional<int32_t> found;
  char target[64];
  while (!found) {
    const dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    if (!all_digits(process->d_name)) continue;
    const std::string fd_dir = proc_root + "/" + process->d_name + "/fd";
    DIR* fds = ::opendir(fd_dir.c_str());
    if (fds == nullptr) continue;  // another user's process
    while (const dirent* fd = ::readdir(fds)) {
      if (!all_digits(fd->d_name)) continue;
      const ssize_t n = ::readlink((fd_dir + "/" + fd->d_name).c_str(), target, sizeof target);
      if (n > 0 && std::string_view(target, static_cast<std::size_t>(n)) == wanted) {
        found = std::atoi(process->d_name);
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return found;
}

}  // namespace kestrova::linux_platform
