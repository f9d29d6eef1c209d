#include "adapters/linux/desktop_entry_lookup.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <map>
#include <mutex>
#include <string_view>
#include <vector>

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

std::optional<DesktopEntry> by_id(const std::string& id) {
  if (!plausible_desktop_id(id)) return std::nullopt;
  const std::string file = id + std::string(kSuffix);
  return entry_of(g_desktop_app_info_new(file.c_str()));
}

// StartupWMClass → entry, read once: a full read of every installed entry is
// too slow to repeat on each listing.
const std::map<std::string, DesktopEntry>& startup_class_index() {
  static std::once_flag built;
  static std::map<std::string, DesktopEntry> index;
  std::call_once(built, [] {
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
  });
  return index;
}

}  // namespace

std::optional<DesktopEntry> find_shown_desktop_entry(const std::string& id) {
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

std::optional<DesktopEntry> find_desktop_entry(const WindowIdentity& window) {
  std::vector<std::string> ids;
  if (window.gtk_application_id) ids.push_back(*window.gtk_application_id);
  if (window.wm_class) {
    ids.push_back(*window.wm_class);
    ids.push_back(text::ascii_lower(*window.wm_class));
  }
  if (window.wm_instance) ids.push_back(*window.wm_instance);
  for (const std::string& id : ids) {
    if (auto entry = by_id(id)) return entry;
  }
  if (window.wm_class) {
    const auto& index = startup_class_index();
    if (auto it = index.find(*window.wm_class); it != index.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace kestrova::linux_platform
