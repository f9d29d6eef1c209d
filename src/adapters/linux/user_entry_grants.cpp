#include "adapters/linux/user_entry_grants.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <memory>
#include <string_view>

namespace kestrova::linux_platform {
namespace {

constexpr const char* kGrantKey = "X-KDE-DBUS-Restricted-Interfaces";
// Folders below the applications folder are read this deep, no further (a
// loop of links or a huge tree is the user's to make).
constexpr int kMaxDepth = 4;

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

void read_entry(const std::string& path, std::vector<ports::EntryGrant>& grants) {
  GKeyFile* file = g_key_file_new();
  std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> hold(file, g_key_file_free);
  if (!g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) return;
  gsize count = 0;
  gchar** interfaces = g_key_file_get_string_list(file, "Desktop Entry", kGrantKey, &count, nullptr);
  if (interfaces == nullptr) return;
  ports::EntryGrant grant{path, {}};
  for (gsize i = 0; i < count; ++i) {
    if (interfaces[i] != nullptr && interfaces[i][0] != '\0') grant.interfaces.emplace_back(interfaces[i]);
  }
  g_strfreev(interfaces);
  if (!grant.interfaces.empty()) grants.push_back(std::move(grant));
}

void walk(const std::string& folder, int depth, std::vector<ports::EntryGrant>& grants) {
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth < kMaxDepth) walk(path, depth + 1, grants);
    } else if (S_ISREG(info.st_mode) && name.ends_with(".desktop")) {
      read_entry(path, grants);
    }
  }
}

}  // namespace

std::vector<ports::EntryGrant> find_user_entry_grants(const std::string& applications_folder) {
  std::vector<ports::EntryGrant> grants;
  walk(applications_folder, 0, grants);
  return grants;
}

}  // namespace kestrova::linux_platform
