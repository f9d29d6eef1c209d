#pragma once
// Which program a process runs, told only from facts the program cannot
// choose. A process picks its own name, window class and arguments; it does
// not pick the file the kernel started it from. Software is judged a part of
// the system only when that file is one the administrator installed: a
// regular file owned by root that nobody else may write, in a system folder
// whose every folder up to "/" is owned by root and writable by nobody else.
// (When the application itself runs as root, its user is the administrator;
// nothing can then be told apart from the system, and the rule guards only
// against files other users could have placed.)

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kestrova::linux_platform {

// The file name of the program PID runs, when the system vouches for it: the
// executable as the kernel resolved it (PROC_ROOT/PID/exe) or, for a script
// interpreter such as python or perl, the script it was started on (an
// absolute path in its arguments), each passing the rule above. Nothing for
// any other program, or when it cannot be told.
std::optional<std::string> system_program_name(const std::string& proc_root, int32_t pid);

// The file name of PATH when it passes the rule above. With RUNNING, the
// path must also name that very file (not a newer one put in its place).
std::optional<std::string> system_file_name(const std::string& path, const struct stat* running = nullptr);

// system_program_name with its answers kept between calls. The answer
// depends only on the running file (its device and inode, and the path the
// kernel started it from) and, for a script interpreter, on its arguments:
// the owner and mode of a root-owned file and of root-owned folders change
// only through root, and an exec changes the running file or the arguments.
// So a process is checked in full once and afterwards with one readlink and
// one stat of its executable (and a read of its arguments for an
// interpreter). Safe to call from several threads.
class SystemPrograms {
 public:
  explicit SystemPrograms(std::string proc_root = "/proc") : proc_root_(std::move(proc_root)) {}

  std::optional<std::string> name(int32_t pid) const;

  // Full checks made since construction (for tests and benchmarks).
  std::size_t full_checks() const;

 private:
  struct Known {
    std::string exe_path;
    dev_t device = 0;
    ino_t inode = 0;
    std::optional<std::string> cmdline;  // an interpreter's arguments
    std::optional<std::string> name;
  };
  std::string proc_root_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<int32_t, Known> known_;
  mutable std::size_t full_checks_ = 0;
};

}  // namespace kestrova::linux_platform
