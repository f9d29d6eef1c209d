#include "adapters/linux/gsettings_shell_extensions.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <memory>
#include <string>

namespace kestrova::linux_platform {
namespace {

// Where the administrator installs the shell's extensions; anything the shell
// loads from elsewhere (the user's ~/.local/share/gnome-shell/extensions, or
// a folder a login environment adds to its data folders) is the user's.
constexpr const char* kSystemExtensionFolders[] = {"/usr/share/gnome-shell/extensions",
                                                   "/usr/local/share/gnome-shell/extensions"};

bool root_owned_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == 0 &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool installed_by_administrator(const std::string& uuid) {
  if (uuid.empty() || uuid.find('/') != std::string::npos || uuid == "." || uuid == "..") return false;
  for (const char* folder : kSystemExtensionFolders) {
    if (root_owned_folder(folder) && root_owned_folder(std::string(folder) + "/" + uuid)) return true;
  }
  return false;
}

}  // namespace

std::optional<ports::ShellExtensionSettings> GsettingsShellExtensions::settings() const {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.shell", TRUE);
  if (schema == nullptr) return std::nullopt;
  std::unique_ptr<GSettingsSchema, decltype(&g_settings_schema_unref)> hold_schema(schema, g_settings_schema_unref);
  for (const char* key : {"enabled-extensions", "disable-user-extensions", "development-tools"}) {
    if (!g_settings_schema_has_key(schema, key)) return std::nullopt;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  std::unique_ptr<GSettings, decltype(&g_object_unref)> hold(settings, g_object_unref);

  ports::ShellExtensionSettings read;
  gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
  for (gchar** uuid = enabled; uuid != nullptr && *uuid != nullptr; ++uuid) {
    if (!installed_by_administrator(*uuid)) read.user_extensions.emplace_back(*uuid);
  }
  g_strfreev(enabled);
  read.user_extensions_disabled = g_settings_get_boolean(settings, "disable-user-extensions") != FALSE;
  // With user extensions held off, the list of enabled ones loads nothing of
  // the user's whoever may change it.
  read.user_extensions_writable = g_settings_is_writable(settings, "disable-user-extensions") != FALSE;
  read.development_tools = g_settings_get_boolean(settings, "development-tools") != FALSE;
  read.development_tools_writable = g_settings_is_writable(settings, "development-tools") != FALSE;
  return read;
}

}  // namespace kestrova::linux_platform
