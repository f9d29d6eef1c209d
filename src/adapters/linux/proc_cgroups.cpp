#include "adapters/linux/proc_cgroups.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

// Deep hierarchies make long lines; no real file comes near this.
constexpr std::size_t kMaxCgroupFile = 64 * 1024;

std::optional<std::string> read_proc_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The kernel hands a file this small over whole in one read, so a short
  // read is the end; only a full buffer asks for more.
  std::string data(4096, '\0');
  std::size_t filled = 0;
  for (;;) {
    const ssize_t n = ::read(fd, data.data() + filled, data.size() - filled);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
    if (n == 0 || filled < data.size()) break;
    if (data.size() >= kMaxCgroupFile) {
      ::close(fd);
      return std::nullopt;
    }
    data.resize(data.size() * 2);
  }
  ::close(fd);
  data.resize(filled);
  return data;
}

// Mount info escapes blanks, tabs, line breaks and backslashes as \NNN (octal).
std::string unescape_mount_field(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      unsigned value = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
      if (ec == std::errc() && end == digits.data() + digits.size() && value < 256) {
        text.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The pids in a cgroup.procs text, one a line.
bool parse_pids(std::string_view text, std::vector<int32_t>& pids) {
  for (std::string_view line : split(text, '\n')) {
    if (line.empty()) continue;
    int32_t pid = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (ec != std::errc() || end != line.data() + line.size() || pid <= 0) return false;
    pids.push_back(pid);
  }
  return true;
}

// Folders deeper than this are not walked; the service manager's tree is
// far shallower, and a deeper one is read process by process instead.
constexpr int kMaxDepth = 32;

enum class Walk { Ok, Unreadable };

// Reads the processes of the wanted groups at and below the folder DIR_FD
// (which it closes), whose group is PATH.
Walk walk_groups(int dir_fd, const std::string& path, int depth,
                 const std::function<bool(std::string_view path)>& wanted, std::vector<ports::CgroupMembers>& out) {
  if (depth > kMaxDepth) {
    ::close(dir_fd);
    return Walk::Unreadable;
  }
  if (wanted(path)) {
    const int procs = ::openat(dir_fd, "cgroup.procs", O_RDONLY | O_CLOEXEC);
    if (procs < 0 && errno != ENOENT) {
      ::close(dir_fd);
      return Walk::Unreadable;
    }
    if (procs >= 0) {
      std::string text;
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::read(procs, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
      const int read_error = n < 0 ? errno : 0;
      ::close(procs);
      // A group removed while it is read (ENODEV) had nothing left in it.
      if (read_error != 0 && read_error != ENODEV) {
        ::close(dir_fd);
        return Walk::Unreadable;
      }
      ports::CgroupMembers members{path, {}};
      if (!parse_pids(text, members.pids)) {
        ::close(dir_fd);
        return Walk::Unreadable;
      }
      if (!members.pids.empty()) out.push_back(std::move(members));
    }
  }
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return Walk::Unreadable;
  }
  Walk result = Walk::Ok;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_DIR || entry->d_name[0] == '.') continue;
    const int child = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (child < 0) {
      if (errno == ENOENT) continue;  // removed since it was listed
      result = Walk::Unreadable;
      break;
    }
    const std::string child_path = path == "/" ? "/" + std::string(entry->d_name) : path + "/" + entry->d_name;
    if (walk_groups(child, child_path, depth + 1, wanted, out) != Walk::Ok) {
      result = Walk::Unreadable;
      break;
    }
  }
  ::closedir(dir);
  return result;
}

}  // namespace

std::optional<CgroupMount> find_cgroup_mount(std::string_view own_cgroup, std::string_view mountinfo) {
  // Which hierarchy the paths come from: the v2 line wins, as in
  // service_manager_cgroup.
  bool v2 = false;
  bool v1 = false;
  for (std::string_view line : split(own_cgroup, '\n')) {
    const std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() < 3) continue;
    if (fields[0] == "0"sv && fields[1].empty()) v2 = true;
    if (fields[1] == "name=systemd"sv) v1 = true;
  }
  if (!v2 && !v1) return std::nullopt;
  for (std::string_view line : split(mountinfo, '\n')) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::size_t dash = line.find(" - "sv);
    if (dash == std::string_view::npos) continue;
    const std::vector<std::string_view> before = split(line.substr(0, dash), ' ');
    const std::vector<std::string_view> after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    bool match = false;
    if (v2) {
      match = after[0] == "cgroup2"sv;
    } else if (after[0] == "cgroup"sv) {
      for (std::string_view option : split(after[2], ',')) match = match || option == "name=systemd"sv;
    }
    if (!match) continue;
    return CgroupMount{unescape_mount_field(before[4]), unescape_mount_field(before[3])};
  }
  return std::nullopt;
}

std::optional<std::string> service_manager_cgroup(std::string_view cgroup_file) {
  std::optional<std::string> v1;
  while (!cgroup_file.empty()) {
    const std::size_t end = cgroup_file.find('\n');
    const std::string_view line = cgroup_file.substr(0, end);
    cgroup_file.remove_prefix(end == std::string_view::npos ? cgroup_file.size() : end + 1);
    // hierarchy-id:controllers:path; the path may itself hold colons.
    const std::size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (path.empty() || path.front() != '/') continue;
    if (hierarchy == "0"sv && controllers.empty()) return std::string(path);
    if (!v1 && controllers == "name=systemd"sv) v1 = std::string(path);
  }
  return v1;
}

ProcCgroups::ProcCgroups(std::string proc_root) : root_(std::move(proc_root)) {}

std::optional<std::vector<ports::CgroupMembers>> ProcCgroups::groups_where(
    const std::function<bool(std::string_view path)>& wanted) const {
  std::call_once(mount_found_, [this] {
    const std::optional<std::string> own = read_proc_file(root_ + "/self/cgroup");
    const std::optional<std::string> mounts = read_proc_file(root_ + "/self/mountinfo");
    if (!own || !mounts) return;
    if (std::optional<CgroupMount> found = find_cgroup_mount(*own, *mounts)) {
      mount_ = Mount{std::move(found->folder), std::move(found->root)};
    }
  });
  if (!mount_) return std::nullopt;
  const int top = ::open(mount_->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return std::nullopt;
  std::vector<ports::CgroupMembers> groups;
  if (walk_groups(top, mount_->root, 0, wanted, groups) != Walk::Ok) return std::nullopt;
  return groups;
}

std::optional<std::string> ProcCgroups::cgroup_of(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::optional<std::string> file = read_proc_file(root_ + "/" + std::to_string(pid) + "/cgroup");
  if (!file) return std::nullopt;
  return service_manager_cgroup(*file);
}

}  // namespace kestrova::linux_platform
