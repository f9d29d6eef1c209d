#include "adapters/linux/applications_folders_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrova::linux_platform {
namespace {

constexpr uint32_t kEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Desktop ids name files in subfolders too ("kde4-foo" is kde4/foo.desktop).
// Deeper than this no entry is looked for.
constexpr int kMaxDepth = 3;

std::vector<std::string> xdg_applications_folders() {
  std::vector<std::string> folders;
  folders.push_back(std::string(g_get_user_data_dir()) + "/applications");
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    folders.push_back(std::string(*dir) + "/applications");
  }
  return folders;
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Watches PATH and the folders below it. False when a watch could not be set.
bool add_watches(int fd, const std::string& path, int depth) {
  if (::inotify_add_watch(fd, path.c_str(), kEvents | IN_ONLYDIR) < 0) return false;
  if (depth >= kMaxDepth) return true;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return true;
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) continue;
    const std::string child = path + "/" + entry->d_name;
    if (entry->d_type == DT_UNKNOWN && !is_folder(child)) continue;
    ok = add_watches(fd, child, depth + 1) && ok;
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

ApplicationsFoldersWatch::ApplicationsFoldersWatch(std::vector<std::string> folders)
    : folders_(folders.empty() ? xdg_applications_folders() : std::move(folders)) {}

ApplicationsFoldersWatch::~ApplicationsFoldersWatch() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
}

void ApplicationsFoldersWatch::watch_folders() {
  if (inotify_fd_ >= 0) ::close(inotify_fd_);
  missing_.clear();
  inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd_ < 0) return;
  for (const std::string& folder : folders_) {
    if (!is_folder(folder)) {
      missing_.push_back(folder);
      continue;
    }
    if (!add_watches(inotify_fd_, folder, 0)) {
      // Without a full set of watches a change could go unseen.
      ::close(inotify_fd_);
      inotify_fd_ = -1;
      return;
    }
  }
}

bool ApplicationsFoldersWatch::changed() {
  bool changed = fresh_ || inotify_fd_ < 0;
  fresh_ = false;
  if (!changed) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n > 0) {
        changed = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) changed = true;
      break;
    }
  }
  if (!changed) {
    for (const std::string& folder : missing_) {
      if (is_folder(folder)) {
        changed = true;
        break;
      }
    }
  }
  // Folders made or removed since: watch the set as it is now.
  if (changed) watch_folders();
  return changed;
}

}  // namespace kestrova::linux_platform
