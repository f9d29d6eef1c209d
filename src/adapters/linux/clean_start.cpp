#include "adapters/linux/clean_start.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/linux/environment_allowlist.h"
#include "adapters/linux/system_program.h"

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

// What the first moments of the process may use: no allocation, no stdio, no
// library initialised yet; only system calls and the buffers below.
constexpr std::size_t kMaxEntries = 16384;
std::array<char*, kMaxEntries + 2> clean_environment{};
// "KESTROVA_CLEAN_START=NAME,NAME,..."; names past its end are left out of
// the log line, not kept.
std::array<char, 16384> dropped_names{};
std::size_t dropped_length = 0;
// Set when the variables were dropped in place (no second start): the log
// line then comes from dropped_names.
bool dropped_in_place = false;
std::array<char, 65536> status_text{};

void write_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void refuse_start(std::string_view why) {
  write_error("kestrova: not starting: "sv);
  write_error(why);
  write_error("\n"sv);
  ::_exit(1);
}

void append_dropped(std::string_view name) {
  const bool first = dropped_length == kCleanStartMarker.size() + 1;
  const std::size_t needed = name.size() + (first ? 0 : 1);
  if (dropped_length + needed + 1 > dropped_names.size()) return;
  if (!first) dropped_names[dropped_length++] = ',';
  std::memcpy(dropped_names.data() + dropped_length, name.data(), name.size());
  dropped_length += name.size();
  dropped_names[dropped_length] = '\0';
}

// Whether the dynamic loader or the C library acted on a variable of NAME
// before this code ran: the loader's own (a preloaded library is already
// mapped) and the C library's tunables. Every other variable is read by a
// library's initialiser or later, after the environment is cleaned.
bool read_before_us(std::string_view name) {
  return name.starts_with("LD_"sv) || name == "GLIBC_TUNABLES"sv || name.starts_with("MALLOC_"sv);
}

// Whether an entry before INDEX in ENVP has NAME: only the first of two
// entries of one name is kept (readers differ in which one they take).
bool named_before(char** envp, std::size_t index, std::string_view name) {
  for (std::size_t i = 0; i < index; ++i) {
    if (environment_entry_name(envp[i]) == name) return true;
  }
  return false;
}

// The tracer of this process, from its status; nothing when it cannot be
// read.
std::optional<long> tracer_pid() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::size_t filled = 0;
  while (filled + 1 < status_text.size()) {
    const ssize_t n = ::read(fd, status_text.data() + filled, status_text.size() - 1 - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view status(status_text.data(), filled);
  constexpr std::string_view kField = "\nTracerPid:";
  const std::size_t at = status.find(kField);
  if (at == std::string_view::npos) return std::nullopt;
  long pid = 0;
  bool digits = false;
  for (std::size_t i = at + kField.size(); i < status.size() && status[i] != '\n'; ++i) {
    if (status[i] == ' ' || status[i] == '\t') continue;
    if (status[i] < '0' || status[i] > '9') return std::nullopt;
    pid = pid * 10 + (status[i] - '0');
    digits = true;
  }
  if (!digits) return std::nullopt;
  return pid;
}

void start_clean(int, char** argv, char** envp) {
  if (envp == nullptr) return;
  std::memcpy(dropped_names.data(), kCleanStartMarker.data(), kCleanStartMarker.size());
  dropped_length = kCleanStartMarker.size();
  dropped_names[dropped_length++] = '=';
  dropped_names[dropped_length] = '\0';

  bool restarted = false;
  bool dropped = false;
  bool start_again = false;
  std::size_t kept = 0;
  for (std::size_t i = 0; envp[i] != nullptr; ++i) {
    if (i >= kMaxEntries) refuse_start("the environment has too many variables"sv);
    const std::string_view entry(envp[i]);
    const std::string_view name = environment_entry_name(entry);
    if (name == kCleanStartMarker) {
      restarted = true;
      continue;
    }
    if (environment_entry_kept(entry, kCleanStartKeepsTestSettings) && !named_before(envp, i, name)) {
      clean_environment[kept++] = envp[i];
    } else {
      dropped = true;
      start_again = start_again || read_before_us(name);
      append_dropped(name);
    }
  }

  if (dropped && !start_again) {
    // No library has read the environment yet: the dropped variables are
    // taken out of it where it is (the C library's environment is this very
    // array), and nothing reads them from now on.
    for (std::size_t i = 0; i < kept; ++i) envp[i] = clean_environment[i];
    envp[kept] = nullptr;
    dropped_in_place = true;
  } else if (dropped) {
    // A start that was already cleaned and still finds a variable to drop
    // does not start a third time.
    if (restarted) refuse_start("the environment could not be cleaned"sv);
    clean_environment[kept++] = dropped_names.data();
    clean_environment[kept] = nullptr;
    ::execve("/proc/self/exe", argv, clean_environment.data());
    refuse_start("could not start again without the variables it does not keep (/proc/self/exe)"sv);
  }

  // No debugger of the user's attaches from now on; one that attached before
  // (the program started under it) makes the application refuse to run.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) refuse_start("could not make the process non-dumpable"sv);
  const std::optional<long> tracer = tracer_pid();
  if (!tracer) refuse_start("could not read /proc/self/status"sv);
  if (*tracer != 0) refuse_start("the process is being traced (run under a debugger)"sv);
}

}  // namespace

// Called by the dynamic loader before the initialisers of every library,
// once the libraries are loaded (an executable's own .preinit_array: this
// object is linked into the program through finish_clean_start).
__attribute__((section(".preinit_array"), used)) void (*const kCleanStartEntry)(int, char**, char**) = &start_clean;

Status finish_clean_start() {
  const char* names = std::getenv(std::string(kCleanStartMarker).c_str());
  if (dropped_in_place) names = dropped_names.data() + kCleanStartMarker.size() + 1;
  if (names != nullptr) {
    std::string list(names);
    for (std::size_t at = list.find(','); at != std::string::npos; at = list.find(',', at + 2))
      list.replace(at, 1, ", ");
    if (!list.empty()) {
      std::fprintf(stderr, "kestrova: left out of its environment: %s\n", list.c_str());
    }
    ::unsetenv(std::string(kCleanStartMarker).c_str());
  }
  return check_own_code();
}

void end_if_foreign_code() {
  if (Status own = check_own_code(); !own) {
    std::fprintf(stderr, "kestrova: not going on: %s\n", own.error().c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
}

Status check_own_code() {
  char own[4096];
  const ssize_t own_length = ::readlink("/proc/self/exe", own, sizeof own);
  if (own_length <= 0 || static_cast<std::size_t>(own_length) >= sizeof own) {
    return error("cannot read its own program file (/proc/self/exe)");
  }
  const std::string_view own_path(own, static_cast<std::size_t>(own_length));
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return error("cannot read its own mappings (/proc/self/maps)");
  std::string line;
  std::array<char, 4096> chunk{};
  std::optional<std::string> foreign;
  while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), maps) != nullptr) {
    line += chunk.data();
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    // "START-END PERMS OFFSET DEVICE INODE   PATH"
    std::string_view rest(line);
    std::array<std::string_view, 5> fields;
    bool well_formed = true;
    for (std::string_view& field : fields) {
      const std::size_t blank = rest.find(' ');
      if (blank == 0 || rest.empty()) {
        well_formed = false;
        break;
      }
      field = rest.substr(0, blank);
      rest = blank == std::string_view::npos ? ""sv : rest.substr(blank + 1);
    }
    if (!well_formed || fields[1].size() != 4) {
      foreign = "an unreadable line of its own mappings";
      break;
    }
    const std::size_t path_start = rest.find_first_not_of(' ');
    const std::string_view path = path_start == std::string_view::npos ? ""sv : rest.substr(path_start);
    // Executable memory without a file ([vdso], code made at run time) is
    // not a file anyone put there.
    if (fields[1][2] == 'x' && path.starts_with('/') && path != own_path) {
      const bool replaced = path.ends_with(" (deleted)") || path.starts_with("/memfd:");
      if (replaced || !system_file_name(std::string(path))) {
        foreign = std::string(path);
        break;
      }
    }
    line.clear();
  }
  std::fclose(maps);
  if (foreign) return error(*foreign + " runs inside the application and is not a system file");
  return ok_status();
}

}  // namespace kestrova::linux_platform
