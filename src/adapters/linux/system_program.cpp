#include "adapters/linux/system_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/linux/deadline_reads.h"
#include "adapters/linux/proc_text.h"
#include "adapters/linux/process_code.h"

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

// The first KMAXCMDLINEBYTES of the argument list DATA; when the list is
// longer, its last (cut) argument is dropped.
std::string cut_cmdline(std::string data) {
  if (data.size() >= kMaxCmdlineBytes) {
    const std::size_t last_end = data.rfind('\0');
    data.resize(last_end == std::string::npos ? 0 : last_end + 1);
  }
  return data;
}

}  // namespace

bool only_root_can_change(const std::string& path) {
  if (!path.starts_with('/')) return false;
  const std::optional<std::string> canonical = canonical_path(path);
  if (!canonical) return false;
  struct stat info {};
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !only_root_writes(info)) return false;
  return folders_only_root_writes(*canonical);
}

std::optional<std::string> system_file_name(const std::string& path, const struct stat* running) {
  // The text first: a path outside the system folders is not looked at (its
  // file may be a FUSE server's, which need never answer).
  if (!path.starts_with('/') || !in_system_folder(path) || path.find("/..") != std::string::npos) return std::nullopt;
  const std::optional<std::string> canonical = canonical_path(path);
  if (!canonical || !in_system_folder(*canonical)) return std::nullopt;
  struct stat info {};
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !only_root_writes(info)) return std::nullopt;
  if (running != nullptr && (info.st_dev != running->st_dev || info.st_ino != running->st_ino)) return std::nullopt;
  if (!folders_only_root_writes(*canonical)) return std::nullopt;
  return canonical->substr(canonical->rfind('/') + 1);
}

namespace {

// A process's environment up to this size is read; a longer one is not
// vouched for (the kernel allows more, nobody's desktop needs it).
constexpr std::size_t kMaxEnvironBytes = 1024 * 1024;
// What a process maps is read up to this size (some 2500 mappings; desktop
// programs have a few hundred to a thousand or two): a process that maps
// more is not vouched for, so none can make a reading of its maps slow.
constexpr std::size_t kMaxMapsBytes = 256 * 1024;
// A vouched process's maps are read again when its memory sizes change, and
// in any case after this many calls (code of its own could make memory it
// already has executable without changing a size).
constexpr unsigned kMapsRecheckEvery = 16;

// Whether a file mapped executable passes the program-file rule. A file that
// was deleted or replaced since (the kernel adds " (deleted)"), and a memfd
// (a file in memory whoever made it wrote), never do. The path alone is
// judged, not the device and inode it names now: on an overlay file system
// the maps show the inode underneath, which stat through the path does not.
// The path is in a folder only root can change, so the file mapped from it is
// the one there unless it was deleted.
// The path's text is judged before the file is touched: a file in a folder
// of the user's may be served by a FUSE server of theirs, which can make any
// look at it (realpath, stat) wait for as long as it likes.
bool executable_file_trusted(std::string_view path) {
  if (path.ends_with(" (deleted)") || path.starts_with("/memfd:") || !in_system_folder(path)) return false;
  return system_file_name(std::string(path)).has_value();
}

// Whether DIR/fd holds open the file FILE names, at PATH. Only descriptors
// whose link reads PATH are looked through (any other may be a file a FUSE
// server answers for, or never does).
bool holds_open(const std::string& dir, std::string_view path, const struct stat& file) {
  const std::string fds = dir + "/fd";
  DIR* folder = ::opendir(fds.c_str());
  if (folder == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    const std::string fd = fds + "/" + entry->d_name;
    if (read_link(fd) != path) continue;
    struct stat info {};
    if (::stat(fd.c_str(), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino) {
      held = true;
      break;
    }
  }
  ::closedir(folder);
  return held;
}

// What the kernel says a process runs: the executable's path as started, the
// file itself (through the link, even if the path now names another one).
struct RunningFile {
  std::string path;
  struct stat file {};
};

// Only a program in a system folder is looked at through the link: any
// other is not vouched for, and may be a FUSE server's file.
std::optional<RunningFile> running_file(const std::string& dir) {
  std::optional<std::string> exe_path = read_link(dir + "/exe");
  RunningFile running;
  if (!exe_path || !in_system_folder(*exe_path) || ::stat((dir + "/exe").c_str(), &running.file) != 0) {
    return std::nullopt;
  }
  running.path = std::move(*exe_path);
  return running;
}

// The effective user of the process in DIR. Its folder belongs to that user
// while the process is dumpable (one stat, the common case); an undumpable
// process's folder belongs to root, so the status file is read then. The
// folder's owner alone would not do: a process can make itself undumpable.
std::optional<uid_t> effective_uid(const std::string& dir, uid_t own_uid) {
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) == 0 && folder.st_uid == own_uid) return own_uid;
  const std::optional<std::string> status = read_whole_file(dir + "/status", 64 * 1024);
  if (!status) return std::nullopt;
  const std::optional<uint32_t> uid = effective_uid_from_status(*status);
  if (!uid) return std::nullopt;
  return static_cast<uid_t>(*uid);
}

// The mount and user namespaces of this process, as the kernel names them
// ("mnt:[4026531841]"): the session's, in which the paths above are judged.
struct Namespaces {
  std::optional<std::string> mount;
  std::optional<std::string> user;
};

const Namespaces& own_namespaces() {
  static const Namespaces own{read_link("/proc/self/ns/mnt"), read_link("/proc/self/ns/user")};
  return own;
}

// Whether the process in DIR sees the files this process sees: the same mount
// and user namespaces, and the same root. In namespaces of its own (`unshare
// -rm` is allowed to users) a process can bind the user's files over system
// paths, and every path it maps then names a system file while it runs the
// user's code. Unreadable means it does not.
bool shares_our_namespaces(const std::string& dir) {
  const Namespaces& own = own_namespaces();
  if (!own.mount || !own.user) return false;
  return read_link(dir + "/ns/mnt") == own.mount && read_link(dir + "/ns/user") == own.user &&
         read_link(dir + "/root") == std::string("/");
}

// Python and Perl, whose programs of the user's are never vouched for (their
// script is not tied to the process): only what they claim to run is kept.
bool runs_unvouched_scripts(std::string_view program) {
  const std::optional<ScriptInterpreter> interpreter = script_interpreter(program);
  return interpreter && *interpreter != ScriptInterpreter::Shell;
}

}  // namespace

SystemPrograms::MappedCode SystemPrograms::mapped_code(const std::string& dir, std::string_view program) const {
  const std::optional<std::string> maps = read_whole_file(dir + "/maps", kMaxMapsBytes);
  if (!maps) return MappedCode::Foreign;
  // Only executable mappings are judged: every desktop program also maps
  // data files the user owns and writes (fontconfig caches, the dconf
  // database, icon caches, shader caches) read-only, and data mapped without
  // execute permission carries no code the process runs. Executable memory
  // no file backs is code the process wrote or copied there: expected only of
  // a program that compiles code as it runs.
  const bool may_generate = generates_code(program);
  std::vector<ExecutableMapping> unknown;
  bool anonymous = false;
  bool all_trusted = true;
  bool well_formed = false;
  {
    const std::lock_guard lock(mutex_);
    well_formed = for_each_executable_mapping(*maps, [&](const ExecutableMapping& mapping) {
      if (mapping.anonymous) {
        anonymous = anonymous || !may_generate;
        return true;
      }
      const auto it = files_.find(mapping.key);
      if (it == files_.end()) {
        unknown.push_back(mapping);
      } else if (!it->second) {
        all_trusted = false;
      }
      return all_trusted;
    });
  }
  if (!well_formed || !all_trusted) return MappedCode::Foreign;
  std::vector<std::pair<std::string, bool>> verdicts;
  for (const ExecutableMapping& file : unknown) {
    const bool trusted = executable_file_trusted(file.path);
    verdicts.emplace_back(std::string(file.key), trusted);
    if (!trusted) {
      all_trusted = false;
      break;
    }
  }
  const std::lock_guard lock(mutex_);
  if (files_.size() + verdicts.size() > 65536) files_.clear();
  for (auto& [key, trusted] : verdicts) files_.insert_or_assign(std::move(key), trusted);
  if (!all_trusted) return MappedCode::Foreign;
  return anonymous ? MappedCode::Anonymous : MappedCode::System;
}

std::optional<std::string> SystemPrograms::check(const std::string& dir, const struct stat& exe,
                                                 const std::string& exe_path, bool own, Known& known) const {
  std::optional<std::string> name = system_file_name(exe_path, &exe);
  if (!name) return std::nullopt;
  known.program = *name;
  if (own) {
    // The environment a program was started with is what its loader and
    // interpreter read; it is checked once per exec. /proc shows that block
    // as the process holds it now: a process can rewrite it (a preloaded
    // library can scrub its own variable), so this tells how a program was
    // started only while nothing in it has rewritten the block; the maps
    // checks below catch the code that would. It lives in the process's
    // memory, which the process can back with a file that never answers:
    // read with a deadline.
    bool timed_out = false;
    const std::optional<std::string> environ =
        reads_.read(dir + "/environ", kMaxEnvironBytes, PastLimit::Fail, &timed_out);
    if (!environ || code_variable(*environ)) {
      known.check_again = timed_out;  // a busy machine may answer next time
      return std::nullopt;
    }
    if (!shares_our_namespaces(dir)) return std::nullopt;
    const MappedCode code = mapped_code(dir, *name);
    if (code == MappedCode::Foreign) return std::nullopt;
    // Python's and Perl's programs are never vouched for, only their claim
    // kept (below); code in anonymous memory is what their bindings make
    // (libffi's closures for every GObject callback: Orca, Onboard) and adds
    // nothing to what the user's code they already run can do.
    if (code == MappedCode::Anonymous && !runs_unvouched_scripts(*name)) return std::nullopt;
  }
  const std::optional<ScriptInterpreter> interpreter = script_interpreter(*name);
  if (!interpreter) {
    known.path = canonical_path(exe_path);
    return name;
  }
  known.cmdline = read_cmdline(dir + "/cmdline");
  if (!known.cmdline) {
    known.check_again = true;
    return std::nullopt;
  }
  const std::optional<std::string_view> script = interpreter_script(*interpreter, split_cmdline(*known.cmdline));
  if (!script) return std::nullopt;
  const std::string script_path(*script);
  // Another account's arguments are that program's own doing.
  if (!own) {
    std::optional<std::string> script_name = system_file_name(script_path);
    if (script_name) known.path = canonical_path(script_path);
    return script_name;
  }
  // The user's process may have rewritten its arguments (through
  // /proc/self/mem, say), so they count only together with a file the
  // kernel shows it holds: a shell keeps its script open while it runs
  // (bash on fd 255, dash on fd 10 and up). Python and Perl close their
  // script once read, and nothing the kernel reports then ties the process
  // to it: a Python or Perl program of the user's is never vouched for. That
  // is the price of this rule, paid because anything less lets any script
  // name itself after a system one. What it claims to run is kept apart
  // (run_file), for the policy on assistive tools: the interpreter, its maps
  // and its environment have passed every check above.
  if (*interpreter != ScriptInterpreter::Shell) {
    if (system_file_name(script_path)) {
      known.path = canonical_path(script_path);
      known.claimed = known.path.has_value();
    }
    return std::nullopt;
  }
  std::optional<std::string> script_name = system_file_name(script_path);
  if (!script_name) return std::nullopt;
  struct stat script_file {};
  if (::stat(script_path.c_str(), &script_file) != 0) return std::nullopt;
  if (!holds_open(dir, script_path, script_file)) {
    known.check_again = true;  // it may not have opened it yet
    return std::nullopt;
  }
  known.path = canonical_path(script_path);
  return script_name;
}

SystemPrograms::SystemPrograms(std::string proc_root, uid_t own_uid)
    : proc_root_(std::move(proc_root)), own_uid_(own_uid) {}

std::optional<std::string> system_program_name(const std::string& proc_root, int32_t pid) {
  return SystemPrograms(proc_root).name(pid);
}

std::optional<std::string> SystemPrograms::read_cmdline(const std::string& path) const {
  std::optional<std::string> data = reads_.read(path, kMaxCmdlineBytes, PastLimit::Cut);
  return data ? std::optional<std::string>(cut_cmdline(std::move(*data))) : std::nullopt;
}

std::optional<std::string> SystemPrograms::name(int32_t pid) const {
  std::optional<Known> known = lookup(pid);
  return known ? std::move(known->name) : std::nullopt;
}

std::optional<SystemPrograms::RunFile> SystemPrograms::run_file(int32_t pid) const {
  const std::optional<Known> known = lookup(pid);
  if (!known || !known->path || (!known->name && !known->claimed)) return std::nullopt;
  return RunFile{*known->path, known->name.has_value()};
}

std::optional<SystemPrograms::Known> SystemPrograms::lookup(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::string dir = proc_root_ + "/" + std::to_string(pid);
  const std::optional<RunningFile> running = running_file(dir);
  if (!running) return std::nullopt;
  // The account decides which rules apply.
  const std::optional<uid_t> uid = effective_uid(dir, own_uid_);
  if (!uid) return std::nullopt;
  const bool own = *uid == own_uid_;
  // The start time tells a process from a later one under the same pid
  // running the same file (pids come round again), whose environment and
  // arguments were never checked.
  const std::optional<std::string> stat_line = read_whole_file(dir + "/stat", 1024);
  const std::optional<ProcStat> stat = stat_line ? parse_proc_stat(*stat_line) : std::nullopt;
  if (!stat) return std::nullopt;
  std::optional<ProcStatus> status;
  if (own) {
    // A tracer (a debugger) can write any code into the process, where no
    // map shows it: a process that has had one is never vouched for again.
    const std::optional<std::string> status_text = read_whole_file(dir + "/status", 64 * 1024);
    status = status_text ? parse_proc_status(*status_text) : std::nullopt;
    if (!status) return std::nullopt;
  }
  const auto fresh = [&] {
    Known known;
    known.exe_path = running->path;
    known.device = running->file.st_dev;
    known.inode = running->file.st_ino;
    known.uid = *uid;
    known.start_time = stat->start_time;
    return known;
  };
  std::optional<Known> cached;
  {
    const std::lock_guard lock(mutex_);
    const auto it = known_.find(pid);
    if (it != known_.end()) cached = it->second;
  }
  const bool same_process = cached && cached->exe_path == running->path && cached->device == running->file.st_dev &&
                            cached->inode == running->file.st_ino && cached->uid == *uid &&
                            cached->start_time == stat->start_time;
  if (status && status->tracer_pid != 0) {
    Known traced = fresh();
    traced.traced = true;
    const std::lock_guard lock(mutex_);
    known_[pid] = std::move(traced);
    return std::nullopt;
  }
  if (same_process && cached->traced) return std::nullopt;
  if (same_process && !cached->check_again) {
    // An interpreter may exec itself on another script: same file, other
    // arguments.
    if (!cached->cmdline || read_cmdline(dir + "/cmdline") == cached->cmdline) {
      // A vouched-for process, or an interpreter of the user's that claims a
      // system script (run_file), stays so only while it passes again.
      const bool passed = cached->name || cached->claimed;
      if (!passed || !own) return cached;
      const auto refuse = [&](Known& known) {
        known.name.reset();
        known.path.reset();
        known.claimed = false;
      };
      // A process may enter namespaces of its own without an exec: refused
      // from now on.
      if (!shares_our_namespaces(dir)) {
        const std::lock_guard lock(mutex_);
        Known& refused = known_[pid];
        refuse(refused);
        return refused;
      }
      // What it maps is read again only when its memory changed size, or
      // now and then.
      const bool same_memory =
          status->vm_size == cached->vm_size && status->vm_exe == cached->vm_exe && status->vm_lib == cached->vm_lib;
      if (same_memory && cached->calls_since_maps + 1 < kMapsRecheckEvery) {
        const std::lock_guard lock(mutex_);
        ++known_[pid].calls_since_maps;
        return cached;
      }
      const MappedCode code = mapped_code(dir, cached->program);
      const bool clean =
          code == MappedCode::System || (code == MappedCode::Anonymous && runs_unvouched_scripts(cached->program));
      const std::lock_guard lock(mutex_);
      ++maps_reads_;
      Known& known = known_[pid];
      known.calls_since_maps = 0;
      known.vm_size = status->vm_size;
      known.vm_exe = status->vm_exe;
      known.vm_lib = status->vm_lib;
      // A library of the user's, or code no file holds, came in since:
      // refused from now on.
      if (!clean) refuse(known);
      return known;
    }
  }
  Known known = fresh();
  if (status) {
    known.vm_size = status->vm_size;
    known.vm_exe = status->vm_exe;
    known.vm_lib = status->vm_lib;
  }
  known.name = check(dir, running->file, running->path, own, known);
  const std::lock_guard lock(mutex_);
  ++full_checks_;
  // Ended processes are not told apart from live ones here; a bound keeps
  // them from piling up.
  if (known_.size() >= 16384) known_.clear();
  known_[pid] = known;
  return known;
}

std::optional<std::string> SystemPrograms::program_file(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::string dir = proc_root_ + "/" + std::to_string(pid);
  char target[8];
  if (::readlink((dir + "/exe").c_str(), target, sizeof target) >= 0) {
    const std::optional<RunningFile> running = running_file(dir);
    return running ? system_file_name(running->path, &running->file) : std::nullopt;
  }
  // A process of this account that made itself non-dumpable hides its
  // executable even from its own account (the link is refused); its
  // arguments stay readable, and the program they start with is its word.
  if (errno != EACCES && errno != EPERM) return std::nullopt;
  const std::optional<std::string> status = read_whole_file(dir + "/status", 64 * 1024);
  const std::optional<uint32_t> uid = status ? effective_uid_from_status(*status) : std::nullopt;
  if (!uid || *uid != own_uid_) return std::nullopt;
  const std::optional<std::string> cmdline = read_cmdline(dir + "/cmdline");
  if (!cmdline) return std::nullopt;
  const std::vector<std::string_view> args = split_cmdline(*cmdline);
  if (args.empty()) return std::nullopt;
  return system_file_name(std::string(args.front()));
}

std::size_t SystemPrograms::full_checks() const {
  const std::lock_guard lock(mutex_);
  return full_checks_;
}

std::size_t SystemPrograms::maps_reads() const {
  const std::lock_guard lock(mutex_);
  return maps_reads_;
}

}  // namespace kestrova::linux_platform
