#include "adapters/linux/system_program.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string_view>

#include "adapters/linux/proc_text.h"

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

// Where the distribution's packages put programs. /usr/local and /opt are
// system folders too where only root may write them; the folder walk below
// decides that.
constexpr std::array kSystemFolders = {"/usr/"sv,   "/bin/"sv,   "/sbin/"sv,  "/lib/"sv,
                                       "/lib32/"sv, "/lib64/"sv, "/libx32/"sv};

// A process's arguments up to this size are read; the script an interpreter
// runs comes first among them.
constexpr std::size_t kMaxCmdlineBytes = 16 * 1024;

bool only_root_writes(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

bool in_system_folder(std::string_view path) {
  for (std::string_view folder : kSystemFolders) {
    if (path.starts_with(folder)) return true;
  }
  return false;
}

// Every folder from "/" down to the one holding PATH (an absolute path
// without symbolic links, "." or "..") is owned by root and writable by
// nobody else, so no one else could have put a file there or renamed one.
bool folders_only_root_writes(std::string_view path) {
  std::size_t slash = 0;
  while (slash != std::string_view::npos) {
    const std::string folder(path.substr(0, slash == 0 ? 1 : slash));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !only_root_writes(info)) return false;
    slash = path.find('/', slash + 1);
  }
  return true;
}

std::optional<std::string> canonical_path(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::optional<std::string> read_link(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// The first KMAXCMDLINEBYTES of the argument list; when the list is longer,
// its last (cut) argument is dropped.
std::optional<std::string> read_cmdline(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data(kMaxCmdlineBytes, '\0');
  std::size_t filled = 0;
  while (filled < data.size()) {
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  data.resize(filled);
  if (filled == kMaxCmdlineBytes) {
    const std::size_t last_end = data.rfind('\0');
    data.resize(last_end == std::string::npos ? 0 : last_end + 1);
  }
  return data;
}

}  // namespace

std::optional<std::string> system_file_name(const std::string& path, const struct stat* running) {
  if (!path.starts_with('/')) return std::nullopt;
  const std::optional<std::string> canonical = canonical_path(path);
  if (!canonical || !in_system_folder(*canonical)) return std::nullopt;
  struct stat info {};
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !only_root_writes(info)) return std::nullopt;
  if (running != nullptr && (info.st_dev != running->st_dev || info.st_ino != running->st_ino)) return std::nullopt;
  if (!folders_only_root_writes(*canonical)) return std::nullopt;
  return canonical->substr(canonical->rfind('/') + 1);
}

namespace {

// What the kernel says a process runs: the executable's path as started, the
// file itself (through the link, even if the path now names another one).
struct RunningFile {
  std::string path;
  struct stat file {};
};

std::optional<RunningFile> running_file(const std::string& dir) {
  std::optional<std::string> exe_path = read_link(dir + "/exe");
  RunningFile running;
  if (!exe_path || ::stat((dir + "/exe").c_str(), &running.file) != 0) return std::nullopt;
  running.path = std::move(*exe_path);
  return running;
}

// The full check of RUNNING; CMDLINE is set to the arguments read when the
// program is a script interpreter.
std::optional<std::string> check_program(const std::string& dir, const RunningFile& running,
                                         std::optional<std::string>& cmdline) {
  std::optional<std::string> name = system_file_name(running.path, &running.file);
  if (!name) return std::nullopt;
  const std::optional<ScriptInterpreter> interpreter = script_interpreter(*name);
  if (!interpreter) return name;
  cmdline = read_cmdline(dir + "/cmdline");
  if (!cmdline) return std::nullopt;
  const std::optional<std::string_view> script = interpreter_script(*interpreter, split_cmdline(*cmdline));
  if (!script) return std::nullopt;
  return system_file_name(std::string(*script));
}

}  // namespace

std::optional<std::string> system_program_name(const std::string& proc_root, int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string dir = proc_root + "/" + std::to_string(pid);
  const std::optional<RunningFile> running = running_file(dir);
  if (!running) return std::nullopt;
  std::optional<std::string> cmdline;
  return check_program(dir, *running, cmdline);
}

std::optional<std::string> SystemPrograms::name(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::string dir = proc_root_ + "/" + std::to_string(pid);
  const std::optional<RunningFile> running = running_file(dir);
  if (!running) return std::nullopt;
  std::optional<Known> cached;
  {
    const std::lock_guard lock(mutex_);
    const auto it = known_.find(pid);
    if (it != known_.end()) cached = it->second;
  }
  if (cached && cached->exe_path == running->path && cached->device == running->file.st_dev &&
      cached->inode == running->file.st_ino) {
    // An interpreter may exec itself on another script: same file, other
    // arguments.
    if (!cached->cmdline || read_cmdline(dir + "/cmdline") == cached->cmdline) return cached->name;
  }
  Known known{running->path, running->file.st_dev, running->file.st_ino, std::nullopt, std::nullopt};
  known.name = check_program(dir, *running, known.cmdline);
  std::optional<std::string> name = known.name;
  const std::lock_guard lock(mutex_);
  ++full_checks_;
  // Ended processes are not told apart from live ones here; a bound keeps
  // them from piling up.
  if (known_.size() >= 16384) known_.clear();
  known_[pid] = std::move(known);
  return name;
}

std::size_t SystemPrograms::full_checks() const {
  const std::lock_guard lock(mutex_);
  return full_checks_;
}

}  // namespace kestrova::linux_platform
