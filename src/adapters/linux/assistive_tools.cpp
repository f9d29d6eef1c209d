#include "adapters/linux/assistive_tools.h"

#include <glib.h>

#include <dirent.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "adapters/linux/applications_folders_watch.h"
#include "adapters/linux/system_program.h"

namespace kestrova::linux_platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";
constexpr std::array kSystemApplicationFolders = {"/usr/share/applications", "/usr/local/share/applications"};
constexpr std::array kSystemProgramFolders = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                              "/usr/bin",        "/sbin",          "/bin"};

// The protected assistive tools as Debian and its derivatives install them,
// with the root-owned entry that names each (its Name is the name shown)
// and the name used when that entry is missing or not root's.
struct KnownInstall {
  const char* program;
  const char* entry;
  const char* name;
};
constexpr std::array kKnownInstalls = {
    KnownInstall{"/usr/bin/orca", "/etc/xdg/autostart/orca-autostart.desktop", "Orca"},
    KnownInstall{"/usr/bin/onboard", "/usr/share/applications/onboard.desktop", "Onboard"},
};

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;
struct FolderClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// The full path of a file the program-file rule vouches for.
std::optional<std::string> trusted_path(const std::string& path) {
  if (!system_file_name(path)) return std::nullopt;
  return real_path(path);
}

// A root-owned entry file, loaded.
KeyFile load_root_entry(const std::string& path) {
  if (!system_file_name(path)) return nullptr;  // not the administrator's
  KeyFile file(g_key_file_new());
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) return nullptr;
  return file;
}

std::optional<std::string> entry_name(GKeyFile* file) {
  gchar* name =
      g_key_file_get_locale_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr);
  std::optional<std::string> result;
  if (name != nullptr && *name != '\0' && g_utf8_validate(name, -1, nullptr)) result = name;
  g_free(name);
  return result;
}

bool in_accessibility_category(GKeyFile* file) {
  gsize count = 0;
  gchar** categories =
      g_key_file_get_string_list(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_CATEGORIES, &count, nullptr);
  bool found = false;
  for (gsize i = 0; categories != nullptr && i < count; ++i) {
    if (std::string_view(categories[i]) == "Accessibility") found = true;
  }
  g_strfreev(categories);
  return found;
}

// The full path of the program an entry's Exec starts, found in the
// system's own folders (never through the user's PATH), when it is trusted.
std::optional<std::string> exec_path(GKeyFile* file) {
  gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  gchar** argv = nullptr;
  const bool parsed = exec != nullptr && g_shell_parse_argv(exec, nullptr, &argv, nullptr);
  g_free(exec);
  if (!parsed) return std::nullopt;
  const std::string program = argv[0] != nullptr ? argv[0] : "";
  g_strfreev(argv);
  if (program.empty()) return std::nullopt;
  if (program.front() == '/') return trusted_path(program);
  if (program.find('/') != std::string::npos) return std::nullopt;
  for (const char* folder : kSystemProgramFolders) {
    if (auto path = trusted_path(std::string(folder) + "/" + program)) return path;
  }
  return std::nullopt;
}

// Full program path -> name, from every root-owned entry in the
// Accessibility category and the known installs.
std::map<std::string, std::string> read_assistive_tools() {
  std::map<std::string, std::string> tools;
  for (const KnownInstall& install : kKnownInstalls) {
    const std::optional<std::string> program = trusted_path(install.program);
    if (!program) continue;
    const KeyFile entry = load_root_entry(install.entry);
    std::optional<std::string> name = entry ? entry_name(entry.get()) : std::nullopt;
    tools.emplace(*program, name.value_or(install.name));
  }
  for (const char* folder : kSystemApplicationFolders) {
    std::unique_ptr<DIR, FolderClose> dir(::opendir(folder));
    if (!dir) continue;
    while (const dirent* item = ::readdir(dir.get())) {
      const std::string file_name = item->d_name;
      if (!std::string_view(file_name).ends_with(kSuffix)) continue;
      const KeyFile entry = load_root_entry(std::string(folder) + "/" + file_name);
      if (!entry || !in_accessibility_category(entry.get())) continue;
      const std::optional<std::string> program = exec_path(entry.get());
      const std::optional<std::string> name = entry_name(entry.get());
      if (program && name) tools.emplace(*program, *name);
    }
  }
  return tools;
}

// Read again when the folders changed, at most every kRereadAfter: where the
// watch cannot be set up (no inotify instance left for this user) it says
// "changed" at every look, and a watch pass asks about many processes.
class ToolIndex {
 public:
  std::optional<std::string> find(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!tools_ || (now - read_at_ >= kRereadAfter && folders_.changed())) {
      tools_ = read_assistive_tools();
      read_at_ = now;
    }
    if (auto it = tools_->find(path); it != tools_->end()) return it->second;
    return std::nullopt;
  }

 private:
  static constexpr std::chrono::seconds kRereadAfter{2};
  std::mutex mutex_;
  std::chrono::steady_clock::time_point read_at_{};
  ApplicationsFoldersWatch folders_{{kSystemApplicationFolders.begin(), kSystemApplicationFolders.end()}};
  std::optional<std::map<std::string, std::string>> tools_;
};

}  // namespace

std::optional<std::string> assistive_tool_name(const std::string& path) {
  // Never destroyed: closing threads may still ask while the process exits.
  static auto& index = *new ToolIndex();
  return index.find(path);
}

}  // namespace kestrova::linux_platform
