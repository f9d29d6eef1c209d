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
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "adapters/linux/deadline_reads.h"

namespace kestrova::linux_platform {

// The file name of the program PID runs, when the system vouches for it:
// the executable as the kernel resolved it (PROC_ROOT/PID/exe) or, for a
// script interpreter, the script it runs, each passing the rule above.
// Nothing for any other program, or when it cannot be told.
//
// What a process runs is more than its executable: a process of the user's
// own account may have had code put into it that no rule above judged (a
// preloaded library, a module path, a script hook), and it can rewrite its
// own arguments. So for the user's processes the system vouches only when
//   - it runs in this process's mount and user namespaces, with its root
//     (in namespaces of its own, the user's files can stand at system paths);
//   - every file mapped executable into the process passes the rule (data
//     files the user owns may be mapped too: they carry no code);
//   - its environment names no library, module or start-up script to load;
//   - for a shell, the script its arguments name is a file it holds open.
//     Python and Perl close their script once read, so nothing the kernel
//     reports ties such a process to its script: they are never vouched for.
// Anything of this that cannot be read means "not vouched for". Processes
// of other accounts (the system's daemons, setuid programs) cannot be
// reached by the user that way, and their maps and environment cannot be
// read: their executable and arguments decide.
std::optional<std::string> system_program_name(const std::string& proc_root, int32_t pid);

// The file name of PATH when it passes the rule above. With RUNNING, the
// path must also name that very file (not a newer one put in its place).
std::optional<std::string> system_file_name(const std::string& path, const struct stat* running = nullptr);

// True when PATH (resolved) is a regular file owned by root that nobody
// else may write, in folders from "/" down that only root can change: a
// definition only the administrator can have written, wherever it lies
// (/etc included).
bool only_root_can_change(const std::string& path);

// system_program_name with its answers kept between calls. The answer
// depends on the running file (its device and inode, and the path the
// kernel started it from), the account, the environment and, for an
// interpreter, its arguments: the owner and mode of a root-owned file and of
// root-owned folders change only through root, and an exec changes the
// running file, the environment and the arguments. What a process of the
// user's maps can change at any time (a library opened late, code copied
// into memory): its maps are read again whenever the sizes of its memory
// (/proc/PID/status: all of it, the program's code, the libraries') have
// changed since, and every kMapsRecheckEvery calls in any case; each mapped
// file's verdict is kept by its device, inode and path. A process of the
// user's with a tracer, now or before, is not vouched for. A process is
// checked in full once and afterwards with one readlink and one stat of its
// executable, readlinks of its namespaces and root, a read of its stat and
// status (and of its arguments for an interpreter). Safe to call from
// several threads.
class SystemPrograms {
 public:
  // OWN_UID: the account whose processes the user could have put code into
  // (this process's own).
  explicit SystemPrograms(std::string proc_root = "/proc", uid_t own_uid = ::geteuid());

  std::optional<std::string> name(int32_t pid) const;

  // The file name of the executable PID runs when that file passes the rule
  // above, whatever else runs in the process (its maps, environment and
  // arguments are not looked at). For a process of this account that made
  // itself non-dumpable (the web view's processes do), whose executable the
  // kernel refuses to show, the program its arguments start with: its own
  // word.
  std::optional<std::string> program_file(int32_t pid) const;

  // The file PID runs, as a full path: the one name() vouches for
  // (VOUCHED), or, for a Python or Perl of the user's that passes every
  // check above (its file, environment, namespaces, executable mappings,
  // never traced; code in anonymous memory allowed, as their bindings make
  // it), the root-owned script its arguments name. Nothing ties such a process to that script (Python and Perl keep
  // neither a mapping nor a descriptor of it, and a process can rewrite its
  // arguments): it is the process's own claim, which a policy may still act
  // on (assistive tools: adapters/linux/assistive_tools.h). Nothing
  // otherwise.
  struct RunFile {
    std::string path;
    bool vouched = false;
  };
  std::optional<RunFile> run_file(int32_t pid) const;

  // Full checks made since construction, and later reads of maps (for tests
  // and benchmarks).
  std::size_t full_checks() const;
  std::size_t maps_reads() const;

 private:
  struct Known {
    std::string exe_path;
    dev_t device = 0;
    ino_t inode = 0;
    uid_t uid = 0;
    uint64_t start_time = 0;
    std::optional<std::string> cmdline;  // an interpreter's arguments
    std::optional<std::string> name;
    // The system name of the file it runs (the interpreter's, for a script),
    // whose memory the maps rule judges.
    std::string program;
    // The full path behind NAME, or the script an unvouched interpreter of
    // the user's claims to run (RunFile).
    std::optional<std::string> path;
    bool claimed = false;
    // A shell seen before it opened its script: asked again next time.
    bool check_again = false;
    // It has had a tracer: never vouched for again.
    bool traced = false;
    // Its memory sizes when its maps were last read, and the calls since.
    uint64_t vm_size = 0;
    uint64_t vm_exe = 0;
    uint64_t vm_lib = 0;
    unsigned calls_since_maps = 0;
  };
  // Hashing by text, so a maps line's slice is looked up without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  // The kept answer for PID, checked anew as name() describes.
  std::optional<Known> lookup(int32_t pid) const;
  std::optional<std::string> check(const std::string& dir, const struct stat& exe, const std::string& exe_path,
                                   bool own, Known& known) const;
  // What the executable mappings of the process in DIR hold: only trusted
  // files (and, for a program that compiles code as it runs, anonymous
  // memory), also code in anonymous memory, or a file not trusted (or
  // unreadable maps).
  enum class MappedCode { System, Anonymous, Foreign };
  MappedCode mapped_code(const std::string& dir, std::string_view program) const;
  std::optional<std::string> read_cmdline(const std::string& path) const;

  std::string proc_root_;
  uid_t own_uid_;
  DeadlineReads reads_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<int32_t, Known> known_;
  // Verdicts on files mapped executable, by "DEVICE INODE PATH" as the
  // kernel writes them in a maps line.
  mutable std::unordered_map<std::string, bool, TextHash, std::equal_to<>> files_;
  mutable std::size_t full_checks_ = 0;
  mutable std::size_t maps_reads_ = 0;
};

}  // namespace kestrova::linux_platform
