#include "adapters/linux/system_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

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

bool only_root_can_change(const std::string& path) {
  if (!path.starts_with('/')) return false;
  const std::optional<std::string> canonical = canonical_path(path);
  if (!canonical) return false;
  struct stat info {};
  if (::stat(canonical->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !only_root_writes(info)) return false;
  return folders_only_root_writes(*canonical);
}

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

// What a process's environment may carry and still be vouched for: the
// names a desktop session, its service manager, a display manager, a
// terminal and a login shell set, none of which makes a program load code
// or run a script. Judged by names allowed, not by names known to load
// code: the manager's environment (environment.d, `systemctl --user
// set-environment`, `dbus-update-activation-environment`) reaches every
// service, and the variables that load code are many and keep growing
// (LD_PRELOAD, PYTHONPATH, GJS_PATH, BASH_ENV, exported bash functions,
// PS4 with SHELLOPTS, Vulkan layers, GIO modules ...). One table; a
// variable with no value counts as absent.
struct AllowedVariable {
  std::string_view name;
  bool prefix = false;  // the name and anything after it
  // Allowed only as a list of plain names (no "/"): it picks among modules
  // in the system's module folders (sessions set GTK_MODULES to
  // "canberra-gtk-module" and the like), and a module found anywhere else
  // would be a library, judged like every file mapped executable.
  bool names_only = false;
};
constexpr std::array kAllowedVariables = {
    // The login: account, shell, paths, language, terminal.
    AllowedVariable{"PATH"},
    AllowedVariable{"HOME"},
    AllowedVariable{"USER"},
    AllowedVariable{"LOGNAME"},
    AllowedVariable{"USERNAME"},
    AllowedVariable{"SHELL"},
    AllowedVariable{"PWD"},
    AllowedVariable{"OLDPWD"},
    AllowedVariable{"SHLVL"},
    AllowedVariable{"_"},
    AllowedVariable{"MAIL"},
    AllowedVariable{"HOSTNAME"},
    AllowedVariable{"TZ"},
    AllowedVariable{"LANG"},
    AllowedVariable{"LANGUAGE"},
    AllowedVariable{"LC_", true},
    AllowedVariable{"TERM"},
    AllowedVariable{"COLORTERM"},
    AllowedVariable{"TERM_PROGRAM", true},
    AllowedVariable{"VTE_VERSION"},
    AllowedVariable{"NO_COLOR"},
    AllowedVariable{"MOTD_SHOWN"},
    AllowedVariable{"DEBUGINFOD_URLS"},
    // The session: display, bus, session manager, agents, desktop names.
    AllowedVariable{"XDG_", true},
    AllowedVariable{"DISPLAY"},
    AllowedVariable{"WAYLAND_DISPLAY"},
    AllowedVariable{"XAUTHORITY"},
    AllowedVariable{"XAUTHLOCALHOSTNAME"},
    AllowedVariable{"WINDOWPATH"},
    AllowedVariable{"SESSION_MANAGER"},
    AllowedVariable{"DESKTOP_SESSION"},
    AllowedVariable{"GDMSESSION"},
    AllowedVariable{"GDM_LANG"},
    AllowedVariable{"DBUS_SESSION_BUS_ADDRESS"},
    AllowedVariable{"DBUS_STARTER_ADDRESS"},
    AllowedVariable{"DBUS_STARTER_BUS_TYPE"},
    AllowedVariable{"SSH_AUTH_SOCK"},
    AllowedVariable{"SSH_AGENT_PID"},
    AllowedVariable{"SSH_AGENT_LAUNCHER"},
    AllowedVariable{"GPG_AGENT_INFO"},
    AllowedVariable{"GNOME_", true},  // session id, setup display, shell mode, keyring, terminal
    AllowedVariable{"KDE_", true},    // full session, session version and uid, applications as scopes
    AllowedVariable{"PLASMA_USE_QT_SCALING"},
    AllowedVariable{"SWAYSOCK"},
    AllowedVariable{"I3SOCK"},
    AllowedVariable{"WLR_", true},  // the wlroots compositor's backend and renderer
    AllowedVariable{"LIBSEAT_BACKEND"},
    AllowedVariable{"DESKTOP_STARTUP_ID"},
    AllowedVariable{"DESKTOP_AUTOSTART_ID"},
    AllowedVariable{"GIO_LAUNCHED_DESKTOP_FILE"},
    AllowedVariable{"GIO_LAUNCHED_DESKTOP_FILE_PID"},
    AllowedVariable{"BAMF_DESKTOP_FILE_HINT"},
    // The service manager's own, for the services it starts.
    AllowedVariable{"INVOCATION_ID"},
    AllowedVariable{"JOURNAL_STREAM"},
    AllowedVariable{"MANAGERPID"},
    AllowedVariable{"MAINPID"},
    AllowedVariable{"SYSTEMD_EXEC_PID"},
    AllowedVariable{"NOTIFY_SOCKET"},
    AllowedVariable{"WATCHDOG_PID"},
    AllowedVariable{"WATCHDOG_USEC"},
    AllowedVariable{"LISTEN_PID"},
    AllowedVariable{"LISTEN_FDS"},
    AllowedVariable{"LISTEN_FDNAMES"},
    AllowedVariable{"MEMORY_PRESSURE_WATCH"},
    AllowedVariable{"MEMORY_PRESSURE_WRITE"},
    AllowedVariable{"TRIGGER_", true},
    AllowedVariable{"MONITOR_", true},
    AllowedVariable{"EXIT_CODE"},
    AllowedVariable{"EXIT_STATUS"},
    AllowedVariable{"SERVICE_RESULT"},
    AllowedVariable{"RUNTIME_DIRECTORY"},
    AllowedVariable{"STATE_DIRECTORY"},
    AllowedVariable{"CACHE_DIRECTORY"},
    AllowedVariable{"LOGS_DIRECTORY"},
    AllowedVariable{"CONFIGURATION_DIRECTORY"},
    AllowedVariable{"CREDENTIALS_DIRECTORY"},
    // Input methods and accessibility: modules picked by name.
    AllowedVariable{"IM_CONFIG_PHASE"},
    AllowedVariable{"IM_CONFIG_CHECK_ENV"},
    AllowedVariable{"XMODIFIERS"},
    AllowedVariable{"GTK_IM_MODULE", false, true},
    AllowedVariable{"QT_IM_MODULE", false, true},
    AllowedVariable{"CLUTTER_IM_MODULE", false, true},
    AllowedVariable{"SDL_IM_MODULE", false, true},
    AllowedVariable{"QT_ACCESSIBILITY"},
    AllowedVariable{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"},
    AllowedVariable{"ACCESSIBILITY_ENABLED"},
    AllowedVariable{"NO_AT_BRIDGE"},
    AllowedVariable{"GTK_A11Y"},
    // Toolkits: backends, scaling, themes, modules and plugins by name.
    AllowedVariable{"GTK_MODULES", false, true},
    AllowedVariable{"GTK3_MODULES", false, true},
    AllowedVariable{"GDK_BACKEND"},
    AllowedVariable{"GDK_SCALE"},
    AllowedVariable{"GDK_DPI_SCALE"},
    AllowedVariable{"GTK_CSD"},
    AllowedVariable{"GTK_THEME"},
    AllowedVariable{"GTK_OVERLAY_SCROLLING"},
    AllowedVariable{"GTK_USE_PORTAL"},
    AllowedVariable{"GSETTINGS_BACKEND", false, true},
    AllowedVariable{"QT_QPA_PLATFORM", false, true},
    AllowedVariable{"QT_QPA_PLATFORMTHEME", false, true},
    AllowedVariable{"QT_STYLE_OVERRIDE", false, true},
    AllowedVariable{"QT_AUTO_SCREEN_SCALE_FACTOR"},
    AllowedVariable{"QT_SCALE_FACTOR"},
    AllowedVariable{"QT_SCREEN_SCALE_FACTORS"},
    AllowedVariable{"QT_ENABLE_HIGHDPI_SCALING"},
    AllowedVariable{"QT_WAYLAND_DISABLE_WINDOWDECORATION"},
    AllowedVariable{"CLUTTER_BACKEND"},
    AllowedVariable{"SDL_VIDEODRIVER"},
    AllowedVariable{"MOZ_ENABLE_WAYLAND"},
    AllowedVariable{"_JAVA_AWT_WM_NONREPARENTING"},
    AllowedVariable{"XCURSOR_THEME"},
    AllowedVariable{"XCURSOR_SIZE"},
    AllowedVariable{"XKB_DEFAULT_", true},
    AllowedVariable{"G_MESSAGES_DEBUG"},
    AllowedVariable{"G_FILENAME_ENCODING"},
    AllowedVariable{"G_BROKEN_FILENAMES"},
    // Sound and speech.
    AllowedVariable{"PULSE_SERVER"},
    AllowedVariable{"PULSE_RUNTIME_PATH"},
    AllowedVariable{"PIPEWIRE_RUNTIME_DIR"},
    AllowedVariable{"PIPEWIRE_REMOTE"},
    AllowedVariable{"PIPEWIRE_LATENCY"},
    AllowedVariable{"SPEECHD_ADDRESS"},
    // Python's switches that load nothing (Python is never vouched for as
    // the user's anyway: see interpreters below).
    AllowedVariable{"PYTHONDONTWRITEBYTECODE"},
    AllowedVariable{"PYTHONUNBUFFERED"},
    // This application's own settings and test hooks: no loader reads them.
    AllowedVariable{"KESTROVA_", true},
};

// The first variable in ENVIRON (NUL-separated NAME=VALUE entries) that is
// not allowed, if any. An empty value loads nothing.
std::optional<std::string_view> code_variable(std::string_view environ) {
  for (std::string_view entry : split_cmdline(environ)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals + 1 == entry.size()) continue;
    const std::string_view name = entry.substr(0, equals);
    const bool plain_names = entry.find('/', equals) == std::string_view::npos;
    const bool allowed = std::any_of(kAllowedVariables.begin(), kAllowedVariables.end(), [&](const AllowedVariable& v) {
      const bool named = v.prefix ? name.starts_with(v.name) : name == v.name;
      return named && (!v.names_only || plain_names);
    });
    if (!allowed) return name;
  }
  return std::nullopt;
}

// A process's environment up to this size is read; a longer one is not
// vouched for (the kernel allows more, nobody's desktop needs it).
constexpr std::size_t kMaxEnvironBytes = 1024 * 1024;
// The maps of a process with the kernel's default maximum of mappings, each
// with a long path, stay below this.
constexpr std::size_t kMaxMapsBytes = 64 * 1024 * 1024;

// The whole of PATH when it is no longer than LIMIT.
std::optional<std::string> read_whole(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  std::array<char, 65536> chunk{};
  while (true) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 || data.size() + static_cast<std::size_t>(std::max<ssize_t>(n, 0)) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(chunk.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// A file mapped executable into a process, from a line of its maps:
// "START-END PERMS OFFSET DEVICE INODE   PATH".
struct ExecutableFile {
  std::string_view key;   // "DEVICE INODE   PATH", as the kernel wrote it
  std::string_view path;  // may end in " (deleted)"
};

// Calls ON_FILE for every executable mapping of a file in MAPS; false when
// a line is not in the kernel's form. Anonymous executable memory (code a
// JIT compiler made, [vdso]) has no file and inode 0: it is not judged here.
template <typename OnFile>
bool for_each_executable_file(std::string_view maps, OnFile on_file) {
  while (!maps.empty()) {
    const std::size_t end = maps.find('\n');
    std::string_view line = maps.substr(0, end);
    maps = end == std::string_view::npos ? std::string_view() : maps.substr(end + 1);
    if (line.empty()) continue;
    std::array<std::string_view, 5> fields;
    std::string_view rest = line;
    for (std::string_view& field : fields) {
      const std::size_t blank = rest.find(' ');
      if (blank == 0 || rest.empty()) return false;
      field = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    }
    const std::string_view perms = fields[1];
    if (perms.size() != 4) return false;
    if (perms[2] != 'x') continue;
    const std::size_t path_start = rest.find_first_not_of(' ');
    const std::string_view path = path_start == std::string_view::npos ? std::string_view() : rest.substr(path_start);
    if (fields[4] == "0" && !path.starts_with('/')) continue;
    const std::size_t key_start = static_cast<std::size_t>(fields[3].data() - line.data());
    if (!on_file(ExecutableFile{line.substr(key_start), path})) return true;
  }
  return true;
}

// Whether a file mapped executable passes the program-file rule. A file that
// was deleted or replaced since (the kernel adds " (deleted)"), and a memfd
// (a file in memory whoever made it wrote), never do. The path alone is
// judged, not the device and inode it names now: on an overlay file system
// the maps show the inode underneath, which stat through the path does not.
// The path is in a folder only root can change, so the file mapped from it is
// the one there unless it was deleted.
bool executable_file_trusted(std::string_view path) {
  if (path.ends_with(" (deleted)") || path.starts_with("/memfd:")) return false;
  return system_file_name(std::string(path)).has_value();
}

// Whether DIR/fd holds open the file FILE names.
bool holds_open(const std::string& dir, const struct stat& file) {
  const std::string fds = dir + "/fd";
  DIR* folder = ::opendir(fds.c_str());
  if (folder == nullptr) return false;
  bool held = false;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    if (::stat((fds + "/" + entry->d_name).c_str(), &info) == 0 && info.st_dev == file.st_dev &&
        info.st_ino == file.st_ino) {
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

std::optional<RunningFile> running_file(const std::string& dir) {
  std::optional<std::string> exe_path = read_link(dir + "/exe");
  RunningFile running;
  if (!exe_path || ::stat((dir + "/exe").c_str(), &running.file) != 0) return std::nullopt;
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
  const std::optional<std::string> status = read_whole(dir + "/status", 64 * 1024);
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

}  // namespace

bool SystemPrograms::maps_hold_only_system_code(const std::string& dir) const {
  const std::optional<std::string> maps = read_whole(dir + "/maps", kMaxMapsBytes);
  if (!maps) return false;
  // Only executable mappings are judged: every desktop program also maps
  // data files the user owns and writes (fontconfig caches, the dconf
  // database, icon caches, shader caches) read-only, and data mapped without
  // execute permission carries no code the process runs.
  std::vector<ExecutableFile> unknown;
  bool all_trusted = true;
  bool well_formed = false;
  {
    const std::lock_guard lock(mutex_);
    well_formed = for_each_executable_file(*maps, [&](const ExecutableFile& file) {
      const auto it = files_.find(file.key);
      if (it == files_.end()) {
        unknown.push_back(file);
      } else if (!it->second) {
        all_trusted = false;
      }
      return all_trusted;
    });
  }
  if (!well_formed || !all_trusted) return false;
  std::vector<std::pair<std::string, bool>> verdicts;
  for (const ExecutableFile& file : unknown) {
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
  return all_trusted;
}

std::optional<std::string> SystemPrograms::check(const std::string& dir, const struct stat& exe,
                                                 const std::string& exe_path, bool own, Known& known) const {
  std::optional<std::string> name = system_file_name(exe_path, &exe);
  if (!name) return std::nullopt;
  if (own) {
    // The environment a program was started with is what its loader and
    // interpreter read; it is checked once per exec (/proc shows that block
    // as it was, unless the process rewrote it, and code doing so is
    // already in). The maps are checked on every call.
    const std::optional<std::string> environ = read_whole(dir + "/environ", kMaxEnvironBytes);
    if (!environ || code_variable(*environ)) return std::nullopt;
    if (!shares_our_namespaces(dir)) return std::nullopt;
    if (!maps_hold_only_system_code(dir)) return std::nullopt;
  }
  const std::optional<ScriptInterpreter> interpreter = script_interpreter(*name);
  if (!interpreter) {
    known.path = canonical_path(exe_path);
    return name;
  }
  known.cmdline = read_cmdline(dir + "/cmdline");
  if (!known.cmdline) return std::nullopt;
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
  // (bash on fd 255, dash on 10 and up). Python and Perl close their
  // script once read, and nothing the kernel reports then ties the process
  // to it: a Python or Perl program of the user's is never vouched for. That
  // is the price of this rule, paid because anything less lets any script
  // name itself after a system one. What it claims to run is kept apart
  // (run_file), for the policy on assistive tools.
  if (*interpreter != ScriptInterpreter::Shell) {
    if (system_file_name(script_path)) {
      known.path = canonical_path(script_path);
      known.claimed = known.path.has_value();
    }
    return std::nullopt;
  }
  struct stat script_file {};
  if (::stat(script_path.c_str(), &script_file) != 0) return std::nullopt;
  std::optional<std::string> script_name = system_file_name(script_path, &script_file);
  if (!script_name) return std::nullopt;
  if (!holds_open(dir, script_file)) {
    known.check_again = true;  // it may not have opened it yet
    return std::nullopt;
  }
  known.path = canonical_path(script_path);
  return script_name;
}

std::optional<std::string> system_program_name(const std::string& proc_root, int32_t pid) {
  return SystemPrograms(proc_root).name(pid);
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
  const std::optional<std::string> stat_line = read_whole(dir + "/stat", 1024);
  const std::optional<ProcStat> stat = stat_line ? parse_proc_stat(*stat_line) : std::nullopt;
  if (!stat) return std::nullopt;
  std::optional<Known> cached;
  {
    const std::lock_guard lock(mutex_);
    const auto it = known_.find(pid);
    if (it != known_.end()) cached = it->second;
  }
  if (cached && !cached->check_again && cached->exe_path == running->path && cached->device == running->file.st_dev &&
      cached->inode == running->file.st_ino && cached->uid == *uid && cached->start_time == stat->start_time) {
    // An interpreter may exec itself on another script: same file, other
    // arguments.
    if (!cached->cmdline || read_cmdline(dir + "/cmdline") == cached->cmdline) {
      // A process may enter namespaces of its own without an exec.
      const bool passed = cached->name || cached->claimed;
      if (!passed || !own || (shares_our_namespaces(dir) && maps_hold_only_system_code(dir))) return cached;
      // A library of the user's was opened since, or new namespaces were
      // entered: refused from now on.
      const std::lock_guard lock(mutex_);
      Known& refused = known_[pid];
      refused.name.reset();
      refused.path.reset();
      refused.claimed = false;
      return refused;
    }
  }
  Known known;
  known.exe_path = running->path;
  known.device = running->file.st_dev;
  known.inode = running->file.st_ino;
  known.uid = *uid;
  known.start_time = stat->start_time;
  known.name = check(dir, running->file, running->path, own, known);
  const std::lock_guard lock(mutex_);
  ++full_checks_;
  // Ended processes are not told apart from live ones here; a bound keeps
  // them from piling up.
  if (known_.size() >= 16384) known_.clear();
  known_[pid] = known;
  return known;
}

std::size_t SystemPrograms::full_checks() const {
  const std::lock_guard lock(mutex_);
  return full_checks_;
}

}  // namespace kestrova::linux_platform
