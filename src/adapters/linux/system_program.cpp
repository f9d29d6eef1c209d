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
constexpr std::array kSystemFolders = {"/usr/"sv, "/bin/"sv, "/sbin/"sv, "/lib/"sv,
                                       "/lib32/"sv, "/lib64/"sv, "/libx32/"sv};

// A process's arguments up to this size are read; the script an interpreter
// runs comes first among them.
constexpr std::size_t kMaxCmdlineBytes = 16 * 1024;

bool only_root_writes(const struct stat& info) {
  return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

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

std::optional<std::string> system_program_name(const std::string& proc_root, int32_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string dir = proc_root + "/" + std::to_string(pid);
  // The link names the file as it was started; stat through it reaches the
  // file actually running, even if the path now names another one.
  const std::optional<std::string> exe_path = read_link(dir + "/exe");
  struct stat running {};
  if (!exe_path || ::stat((dir + "/exe").c_str(), &running) != 0) return std::nullopt;
  std::optional<std::string> name = system_file_name(*exe_path, &running);
  if (!name) return std::nullopt;

  const std::optional<ScriptInterpreter> interpreter = script_interpreter(*name);
  if (!interpreter) return name;
  const std::optional<std::string> cmdline = read_cmdline(dir + "/cmdline");
  if (!cmdline) return std::nullopt;
  const std::optional<std::string_view> script = interpreter_script(*interpreter, split_cmdline(*cmdline));
  if (!script) return std::nullopt;
  return system_file_name(std::string(*script));
}

}  // namespace kestrova::linux_platform
