#include "adapters/linux/proc_process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <signal.h>
#include "adapters/linux/assistive_tools.h"
#include "adapters/linux/proc_text.h"

namespace kestrova::linux_platform {
namespace {

std::optional<int32_t> parse_pid(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  int32_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Reads a small /proc file into BUFFER. The kernel hands such a file over
// whole in one read, so a short read is the end; only a full buffer asks for
// more. Nothing when it cannot be read.
std::optional<std::string_view> read_small_file(int fd, char* buffer, size_t capacity) {
  if (fd < 0) return std::nullopt;
  size_t filled = 0;
  while (filled < capacity) {
    const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    filled += static_cast<size_t>(n);
    if (n == 0 || filled < capacity) break;
  }
  ::close(fd);
  return std::string_view(buffer, filled);
}

// "PID/NAME" in BUFFER, without allocating.
const char* entry_path(char (&buffer)[64], int32_t pid, const char* name) {
  std::snprintf(buffer, sizeof buffer, name[0] == '\0' ? "%d" : "%d/%s", static_cast<int>(pid), name);
  return buffer;
}

}  // namespace

ProcProcessTable::ProcProcessTable(std::string proc_root)
    : root_(std::move(proc_root)),
      root_fd_(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      programs_(root_) {}

ProcProcessTable::~ProcProcessTable() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

int ProcProcessTable::open_in_root(const char* relative) const {
  if (root_fd_ >= 0) return ::openat(root_fd_, relative, O_RDONLY | O_CLOEXEC);
  return ::open((root_ + "/" + relative).c_str(), O_RDONLY | O_CLOEXEC);
}

std::vector<int32_t> ProcProcessTable::process_ids() const {
  std::vector<int32_t> ids;
  // A fresh descriptor of the held folder: each listing reads it from the start.
  const int fd = root_fd_ >= 0 ? ::openat(root_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ids;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return ids;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (auto pid = parse_pid(entry->d_name)) ids.push_back(*pid);
  }
  ::closedir(dir);
  return ids;
}

std::optional<ports::ProcessStat> ProcProcessTable::process_stat(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  // The stat line holds the name, the state and the start time in one read. A process that
  // has ended but is not yet reaped (a zombie) still has its entry there,
  // yet it is not running: it gets no name, so no list shows it.
  char path[64];
  char buffer[1024];
  const auto stat = read_small_file(open_in_root(entry_path(path, pid, "stat")), buffer, sizeof buffer);
  if (!stat) return std::nullopt;
  std::optional<ProcStat> parsed = parse_proc_stat(*stat);
  if (!parsed || has_ended(parsed->state) || parsed->name.empty()) return std::nullopt;
  return ports::ProcessStat{std::move(parsed->name), parsed->state, parsed->start_time, parsed->parent};
}

std::optional<std::string> ProcProcessTable::system_program_name(int32_t pid) const { return programs_.name(pid); }

std::optional<std::string> ProcProcessTable::program_file_name(int32_t pid) const {
  return programs_.program_file(pid);
}

std::optional<ports::AssistiveTool> ProcProcessTable::assistive_tool(int32_t pid) const {
  const std::optional<SystemPrograms::RunFile> file = programs_.run_file(pid);
  if (!file) return std::nullopt;
  std::optional<std::string> name = assistive_tool_name(file->path);
  if (!name) return std::nullopt;
  return ports::AssistiveTool{std::move(*name), !file->vouched};
}

std::optional<uint32_t> ProcProcessTable::process_uid(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  char path[64];
  struct stat info {};
  const int found = root_fd_ >= 0 ? ::fstatat(root_fd_, entry_path(path, pid, ""), &info, 0)
                                  : ::stat((root_ + "/" + std::to_string(pid)).c_str(), &info);
  if (found != 0) return std::nullopt;
  // /proc/PID belongs to the process's effective user, except for processes
  // that made themselves non-dumpable: those show as root, and only their
  // status tells the truth. Running as root, the folder's owner is taken as
  // it is (root may signal those processes anyway).
  if (info.st_uid != 0 || ::getuid() == 0) return static_cast<uint32_t>(info.st_uid);
  char buffer[4096];
  const auto status = read_small_file(open_in_root(entry_path(path, pid, "status")), buffer, sizeof buffer);
  if (!status) return std::nullopt;
  return effective_uid_from_status(*status);
}

std::optional<std::string> ProcProcessTable::account_name(uint32_t uid) const {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 1024);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int failed = ::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found);
    // A long entry (a directory service's) needs a bigger buffer; a sane one
    // fits well within a megabyte.
    if (failed == ERANGE && buffer.size() < (size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (failed != 0 || found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') return std::nullopt;
    return std::string(found->pw_name);
  }
}

uint32_t ProcProcessTable::current_uid() const { return static_cast<uint32_t>(::getuid()); }

int32_t ProcProcessTable::current_pid() const { return static_cast<int32_t>(::getpid()); }

bool ProcProcessSignals::is_alive(int32_t pid) const { return pid > 0 && ::kill(pid, 0) == 0; }

void ProcProcessSignals::terminate(int32_t pid) const {
  if (pid > 0) ::kill(pid, SIGTERM);
}

void ProcProcessSignals::kill(int32_t pid) const {
  if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace kestrova::linux_platform
