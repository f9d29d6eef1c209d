#include "adapters/linux/proc_cgroups.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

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

}  // namespace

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

std::optional<std::string> ProcCgroups::cgroup_of(int32_t pid) const {
  if (pid <= 0) return std::nullopt;
  const std::optional<std::string> file = read_proc_file(root_ + "/" + std::to_string(pid) + "/cgroup");
  if (!file) return std::nullopt;
  return service_manager_cgroup(*file);
}

}  // namespace kestrova::linux_platform
