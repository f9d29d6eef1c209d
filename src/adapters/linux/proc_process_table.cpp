#include "adapters/linux/proc_process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "adapters/linux/proc_text.h"
#include "adapters/linux/system_program.h"

namespace kestrova::linux_platform {
namespace {

std::optional<int32_t> parse_pid(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int32_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Reads a small /proc file. The kernel hands such a file over whole in one
// read, so a short read is the end; only a full buffer asks for more.
std::optional<std::string> read_small_file(const std::string& path, size_t capacity) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data(capacity, '\0');
  size_t filled = 0;
  while (filled < capacity) {
    const ssize_t n = ::read(fd, data.data() + filled, capacity - filled);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    filled += static_cast<size_t>(n);
    if (n == 0 || filled < capacity) break;
  }
  ::close(fd);
  data.resize(filled);
  return data;
}

}  // namespace

ProcProcessTable::ProcProcessTable(std::string proc_root) : root_(std::move(proc_root)) {}

std::vector<int32_t> ProcProcessTable::process_ids() const {
  std::vector<int32_t> ids;
  DIR* dir = ::opendir(root_.c_str());
  if (dir == nullptr) return ids;
  while (const dirent* entry = ::readdir(dir)) {
    if (auto pid = parse_pid(entry->d_name)) ids.push_back(*pid);
  }
  ::closedir(dir);
  return ids;
}

std::optional<std::string> ProcProcessTable::process_name(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  // The stat line holds the name and the state in one read. A process that
  // has ended but is not yet reaped (a zombie) still has its entry there,
  // yet it is not running: it gets no name, so no list shows it.
  auto stat = read_small_file(root_ + "/" + std::to_string(pid) + "/stat", 1024);
  if (!stat) return std::nullopt;
  std::optional<ProcStat> parsed = parse_proc_stat(*stat);
  if (!parsed || has_ended(parsed->state) || parsed->name.empty()) return std::nullopt;
  return std::move(parsed->name);
}

std::optional<std::string> ProcProcessTable::system_program_name(int32_t pid) const {
  return linux_platform::system_program_name(root_, pid);
}

std::optional<uint32_t> ProcProcessTable::process_uid(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::string dir = root_ + "/" + std::to_string(pid);
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return std::nullopt;
  // /proc/PID belongs to the process's effective user, except for processes
  // that made themselves non-dumpable: those show as root, and only their
  // status tells the truth. Running as root, the folder's owner is taken as
  // it is (root may signal those processes anyway).
  if (info.st_uid != 0 || ::getuid() == 0) return static_cast<uint32_t>(info.st_uid);
  auto status = read_small_file(dir + "/status", 4096);
  if (!status) return std::nullopt;
  return effective_uid_from_status(*status);
}

uint32_t ProcProcessTable::current_uid() const { return static_cast<uint32_t>(::getuid()); }

int32_t ProcProcessTable::current_pid() const { return static_cast<int32_t>(::getpid()); }

}  // namespace kestrova::linux_platform
