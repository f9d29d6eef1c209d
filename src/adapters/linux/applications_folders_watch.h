#pragma once
// Tells whether anything in the folders desktop entries are installed in
// (the XDG data folders' "applications" and their subfolders) has changed
// since the last look, so what was read from them can be kept until then.
// Uses inotify: a look is one read that finds nothing on a quiet machine.

#include <string>
#include <vector>

namespace kestrova::linux_platform {

class ApplicationsFoldersWatch {
 public:
  // FOLDERS empty: the applications folders of the user's and the system's
  // XDG data folders.
  explicit ApplicationsFoldersWatch(std::vector<std::string> folders = {});
  ~ApplicationsFoldersWatch();
  ApplicationsFoldersWatch(const ApplicationsFoldersWatch&) = delete;
  ApplicationsFoldersWatch& operator=(const ApplicationsFoldersWatch&) = delete;

  // True the first time, and whenever an entry may have been added, removed
  // or changed since the last call (also when that cannot be told). Not
  // thread-safe: callers hold their own lock.
  bool changed();

 private:
  void watch_folders();

  std::vector<std::string> folders_;
  std::vector<std::string> missing_;  // folders absent at the last setup
  int inotify_fd_ = -1;
  bool fresh_ = true;
};

}  // namespace kestrova::linux_platform
