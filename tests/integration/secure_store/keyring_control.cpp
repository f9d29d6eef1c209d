#include "keyring_control.h"

#include <gio/gio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace kestrova::testing {
namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";

GDBusConnection* session_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
               GVariant* args, std::string* message) {
  GError* e = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(session_bus(), destination, path, interface, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
  if (reply == nullptr) {
    if (message != nullptr) *message = e->message;
    g_error_free(e);
  }
  return reply;
}

std::optional<std::string> default_collection_path(std::string* message) {
  GVariant* reply = call(kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "ReadAlias",
                         g_variant_new("(s)", "default"), message);
  if (reply == nullptr) return std::nullopt;
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string result(path);
  g_variant_unref(reply);
  if (result == "/") return std::nullopt;
  return result;
}

}  // namespace

bool lock_default_collection(std::string* message) {
  auto path = default_collection_path(message);
  if (!path) return false;
  const gchar* paths[] = {path->c_str(), nullptr};
  GVariant* reply = call(kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "Lock",
                         g_variant_new("(^ao)", paths), message);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return default_collection_locked() == true;
}

bool unlock_default_collection(const std::string& password, std::string* message) {
  auto path = default_collection_path(message);
  if (!path) return false;
  // A "plain" session: the password travels over our private session bus only.
  GVariant* opened = call(kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), message);
  if (opened == nullptr) return false;
  GVariant* ignored = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &ignored, &session);
  const std::string session_path(session);
  g_variant_unref(ignored);
  g_variant_unref(opened);

  GVariant* secret = g_variant_new(
      "(o@ay@ays)", session_path.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
      g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  GVariant* reply = call(kSecrets, kSecretsPath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                         "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", path->c_str(), secret), message);
  if (reply != nullptr) g_variant_unref(reply);
  GVariant* closed = call(kSecrets, session_path.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr, nullptr);
  if (closed != nullptr) g_variant_unref(closed);
  return reply != nullptr && default_collection_locked() == false;
}

std::optional<bool> default_collection_locked() {
  auto path = default_collection_path(nullptr);
  if (!path) return std::nullopt;
  GVariant* reply = call(kSecrets, path->c_str(), "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), nullptr);
  if (reply == nullptr) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool locked = g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return locked;
}

bool bus_name_has_owner(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()), nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& stdin_text) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ProgramRun run;
  GError* e = nullptr;
  GPid pid = 0;
  gint in_fd = -1, out_fd = -1, err_fd = -1;
  if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, &in_fd, &out_fd, &err_fd, &e)) {
    run.err = e->message;
    g_error_free(e);
    return run;
  }
  GIOChannel* in = g_io_channel_unix_new(in_fd);
  g_io_channel_set_encoding(in, nullptr, nullptr);
  gsize written = 0;
  g_io_channel_write_chars(in, stdin_text.data(), static_cast<gssize>(stdin_text.size()), &written, nullptr);
  g_io_channel_shutdown(in, TRUE, nullptr);
  g_io_channel_unref(in);
  auto drain = [](gint fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
  };
  // Outputs here are small; reading one then the other cannot block for long.
  run.out = drain(out_fd);
  run.err = drain(err_fd);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kestrova::testing
