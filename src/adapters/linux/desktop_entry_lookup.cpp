#include "adapters/linux/desktop_entry_lookup.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <dirent.h>

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "adapters/linux/applications_folders_watch.h"
#include "adapters/linux/system_program.h"
#include "adapters/linux/user_entry_grants.h"
#include "base/text.h"

namespace kestrova::linux_platform {
namespace {

constexpr std::string_view kSuffix = ".desktop";

// A desktop id names a file in the applications folders: refuse anything that
// could reach elsewhere or that GLib would reject.
bool plausible_desktop_id(const std::string& id) {
  if (id.empty() || id.size() > 255 || id.front() == '.') return false;
  if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos) return false;
  return g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr);
}

std::string strip_suffix(std::string id) {
  if (std::string_view(id).ends_with(kSuffix)) id.resize(id.size() - kSuffix.size());
  return id;
}

std::optional<DesktopEntry> entry_of(GDesktopAppInfo* info) {
  if (info == nullptr) return std::nullopt;
  GAppInfo* app = G_APP_INFO(info);
  const char* id = g_app_info_get_id(app);
  const char* name = g_app_info_get_name(app);
  std::optional<DesktopEntry> entry;
  if (id != nullptr && name != nullptr && *name != '\0') entry = DesktopEntry{strip_suffix(id), name};
  g_object_unref(info);
  return entry;
}

std::optional<DesktopEntry> read_by_id(const std::string& id) {
  if (!plausible_desktop_id(id)) return std::nullopt;
  const std::string file = id + std::string(kSuffix);
  return entry_of(g_desktop_app_info_new(file.c_str()));
}

std::optional<DesktopEntry> read_shown(const std::string& id) {
  if (!plausible_desktop_id(id)) return std::nullopt;
  const std::string file = id + std::string(kSuffix);
  GDesktopAppInfo* info = g_desktop_app_info_new(file.c_str());
  if (info == nullptr) return std::nullopt;
  if (g_desktop_app_info_get_nodisplay(info) || g_desktop_app_info_get_is_hidden(info)) {
    g_object_unref(info);
    return std::nullopt;
  }
  return entry_of(info);
}

// StartupWMClass -> entry, from a read of every installed entry.
std::map<std::string, DesktopEntry> read_startup_class_index() {
  std::map<std::string, DesktopEntry> index;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item != nullptr; item = item->next) {
    auto* app = static_cast<GAppInfo*>(item->data);
    if (G_IS_DESKTOP_APP_INFO(app)) {
      const char* wm_class = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(app));
      const char* id = g_app_info_get_id(app);
      const char* name = g_app_info_get_name(app);
      if (wm_class != nullptr && id != nullptr && name != nullptr && *name != '\0') {
        index.emplace(wm_class, DesktopEntry{strip_suffix(id), name});
      }
    }
  }
  g_list_free_full(all, g_object_unref);
  return index;
}

// The folders the administrator installs desktop entries in, and where an
// entry's Exec program is looked for when it names no folder.
constexpr std::array kSystemApplicationFolders = {"/usr/share/applications", "/usr/local/share/applications"};
constexpr std::array kSystemProgramFolders = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                              "/usr/bin",        "/sbin",          "/bin"};

struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The program file name an entry's Exec starts, when it is a trusted file.
std::optional<std::string> exec_program(const char* exec) {
  gchar** argv = nullptr;
  if (exec == nullptr || !g_shell_parse_argv(exec, nullptr, &argv, nullptr)) return std::nullopt;
  std::string program = argv[0] != nullptr ? argv[0] : "";
  g_strfreev(argv);
  if (program.empty()) return std::nullopt;
  if (program.front() == '/') return system_file_name(program);
  if (program.find('/') != std::string::npos) return std::nullopt;
  for (const char* folder : kSystemProgramFolders) {
    if (auto name = system_file_name(std::string(folder) + "/" + program)) return name;
  }
  return std::nullopt;
}

// Trusted program file name -> the shown system entry that starts it.
std::map<std::string, DesktopEntry> read_system_program_index() {
  std::map<std::string, DesktopEntry> index;
  for (const char* folder : kSystemApplicationFolders) {
    std::unique_ptr<DIR, DirClose> dir(::opendir(folder));
    if (!dir) continue;
    while (const dirent* item = ::readdir(dir.get())) {
      const std::string file_name = item->d_name;
      if (!std::string_view(file_name).ends_with(kSuffix)) continue;
      const std::string path = std::string(folder) + "/" + file_name;
      if (!system_file_name(path)) continue;  // not the administrator's
      std::unique_ptr<GKeyFile, KeyFileFree> file(g_key_file_new());
      if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, nullptr)) continue;
      constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
      if (g_key_file_get_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NO_DISPLAY, nullptr) ||
          g_key_file_get_boolean(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, nullptr)) {
        continue;
      }
      gchar* exec = g_key_file_get_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
      const std::optional<std::string> program = exec_program(exec);
      g_free(exec);
      gchar* name = g_key_file_get_locale_string(file.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr);
      if (program && name != nullptr && *name != '\0')
        index.emplace(*program, DesktopEntry{strip_suffix(file_name), name});
      g_free(name);
    }
  }
  return index;
}

// What has been read from the applications folders, by id, kept until
// anything in those folders changes: reading and parsing an entry costs far
// more than asking whether the folders changed. Guarded by one lock, so any
// thread may use it.
class EntryCache {
 public:
  std::optional<DesktopEntry> by_id(const std::string& id) { return lookup(any_, id, read_by_id); }
  std::optional<DesktopEntry> shown(const std::string& id) { return lookup(shown_, id, read_shown); }

  std::optional<DesktopEntry> by_system_program(const std::string& program) {
    std::lock_guard lock(mutex_);
    drop_if_changed();
    if (!system_programs_) system_programs_ = read_system_program_index();
    if (auto it = system_programs_->find(program); it != system_programs_->end()) return it->second;
    return std::nullopt;
  }

  std::optional<DesktopEntry> by_startup_class(const std::string& wm_class) {
    std::lock_guard lock(mutex_);
    drop_if_changed();
    if (!startup_classes_) startup_classes_ = read_startup_class_index();
    if (auto it = startup_classes_->find(wm_class); it != startup_classes_->end()) return it->second;
    return std::nullopt;
  }

 private:
  using Entries = std::unordered_map<std::string, std::optional<DesktopEntry>>;

  std::optional<DesktopEntry> lookup(Entries& entries, const std::string& id,
                                     std::optional<DesktopEntry> (*read)(const std::string&)) {
    std::lock_guard lock(mutex_);
    drop_if_changed();
    if (auto it = entries.find(id); it != entries.end()) return it->second;
    std::optional<DesktopEntry> entry = read(id);
    // Ids come from windows and unit names other programs choose: keep the
    // cache from growing without bound.
    if (entries.size() >= kMaxCached) entries.clear();
    entries.emplace(id, entry);
    return entry;
  }

  // GLib learns of a change through its own watch, a moment after ours may
  // have: for a while after a change nothing read is kept, so no answer from
  // before GLib caught up outlives that while.
  void drop_if_changed() {
    const auto now = std::chrono::steady_clock::now();
    // The first look sets the watch up; that is no change.
    if (folders_.changed() && !first_look_) last_change_ = now;
    if (std::exchange(first_look_, false)) {
      any_.clear();
      shown_.clear();
      startup_classes_.reset();
      system_programs_.reset();
      return;
    }
    if (now - last_change_ > kSettleTime) return;
    any_.clear();
    shown_.clear();
    startup_classes_.reset();
    system_programs_.reset();
  }

  static constexpr std::size_t kMaxCached = 4096;
  static constexpr std::chrono::seconds kSettleTime{2};
  std::chrono::steady_clock::time_point last_change_{};
  bool first_look_ = true;
  std::mutex mutex_;
  ApplicationsFoldersWatch folders_;
  Entries any_;
  Entries shown_;
  std::optional<std::map<std::string, DesktopEntry>> startup_classes_;
  std::optional<std::map<std::string, DesktopEntry>> system_programs_;
};

EntryCache& entry_cache() {
  // Never destroyed: closing threads may still look entries up while the
  // process exits.
  static auto& cache = *new EntryCache();
  return cache;
}

}  // namespace

std::optional<DesktopEntry> find_shown_desktop_entry(const std::string& id) { return entry_cache().shown(id); }

std::optional<DesktopEntry> find_system_entry_for_program(const std::string& program_file_name) {
  return entry_cache().by_system_program(program_file_name);
}

std::optional<DesktopEntry> find_desktop_entry(const WindowIdentity& window) {
  std::vector<std::string> ids;
  if (window.gtk_application_id) ids.push_back(*window.gtk_application_id);
  if (window.wm_class) {
    ids.push_back(*window.wm_class);
    ids.push_back(text::ascii_lower(*window.wm_class));
  }
  if (window.wm_instance) ids.push_back(*window.wm_instance);
  for (const std::string& id : ids) {
    if (auto entry = entry_cache().by_id(id)) return entry;
  }
  if (window.wm_class) return entry_cache().by_startup_class(*window.wm_class);
  return std::nullopt;
}

std::optional<ports::DesktopApp> GioDesktopEntries::find(const std::string& id) const {
  std::optional<DesktopEntry> entry = find_shown_desktop_entry(id);
  if (!entry) return std::nullopt;
  return ports::DesktopApp{std::move(entry->id), std::move(entry->name)};
}

std::optional<ports::DesktopApp> GioDesktopEntries::system_entry_for_program(const std::string& program_file) const {
  std::optional<DesktopEntry> entry = find_system_entry_for_program(program_file);
  if (!entry) return std::nullopt;
  return ports::DesktopApp{std::move(entry->id), std::move(entry->name)};
}

std::vector<ports::EntryGrant> GioDesktopEntries::user_entry_grants() const {
  return find_user_entry_grants(std::string(g_get_user_data_dir()) + "/applications");
}

}  // namespace kestrova::linux_platform
