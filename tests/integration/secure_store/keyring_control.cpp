/*
 * Drives the Secret Service over D-Bus with raw method calls, and runs child programs, so that
 * tests can change and inspect the keyring independently of the store. D-Bus requests go through
 * one blocking helper on a shared session-bus connection, which turns an error into a null reply
 * and an optional message. Operations that carry a secret first open a session, pass its path
 * inside the secret, and close it after the call. Locking and unlocking finish by reading the
 * collection's state back, so their result reflects what the service reports and not merely that a
 * call was answered.
 */
#include "keyring_control.h"

#include <gio/gio.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace kestrova::testing {
namespace {

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";

// Connects on first use and keeps the connection for the life of the process. The connection error
// is discarded here.
GDBusConnection* session_bus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

// Returns a reply the caller must unref, or null on failure. A floating args value is consumed by
// the call, so callers build it inline and do not free it. The wait is limited to 10000 ms, and
// message is written only on failure, when it is not null.
GVariant* call(const char* destination, const char* path, const char* interface, const char* method, GVariant* args,
               std::string* message) {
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
  // The & makes path point into the reply, so it is copied into a string before the reply is
  // released.
  g_variant_get(reply, "(&o)", &path);
  std::string result(path);
  g_variant_unref(reply);
  // The service answers "/" when the alias names no collection. In that case message is left
  // untouched.
  if (result == "/") return std::nullopt;
  return result;
}

// A "plain" session: secrets travel over our private session bus only.
std::optional<std::string> open_plain_session(std::string* message) {
  // The plain algorithm needs no key exchange, so its input is an empty string and the returned
  // variant is dropped. Only the session's object path is kept.
  GVariant* opened = call(kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "OpenSession",
                          g_variant_new("(sv)", "plain", g_variant_new_string("")), message);
  if (opened == nullptr) return std::nullopt;
  GVariant* ignored = nullptr;
  const gchar* session = nullptr;
  g_variant_get(opened, "(v&o)", &ignored, &session);
  std::string session_path(session);
  g_variant_unref(ignored);
  g_variant_unref(opened);
  return session_path;
}

// Failure is ignored, because the result that matters has already been obtained by then.
void close_session(const std::string& session_path) {
  GVariant* closed = call(kSecrets, session_path.c_str(), "org.freedesktop.Secret.Session", "Close", nullptr, nullptr);
  if (closed != nullptr) g_variant_unref(closed);
}

}  // namespace

std::optional<std::string> default_collection(std::string* message) { return default_collection_path(message); }

// A failed call gives an empty list, the same as a service with no collections.
std::vector<std::string> collection_paths() {
  std::vector<std::string> paths;
  GVariant* reply = call(kSecrets, kSecretsPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), nullptr);
  if (reply == nullptr) return paths;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) paths.emplace_back(path);
  g_variant_unref(value);
  g_variant_unref(reply);
  return paths;
}

bool write_item_in(const std::string& collection, const std::string& account, const std::string& value,
                   std::string* message) {
  auto session = open_plain_session(message);
  if (!session) return false;
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", "com.kestrova.app");
  g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Label", g_variant_new_string("test"));
  g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Item.Attributes",
                        g_variant_builder_end(&attributes));
  // A secret is the session path, the algorithm's parameters (empty for a plain session), the
  // bytes and their content type. The value goes as a counted byte array, so a NUL inside it
  // survives.
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session->c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, value.data(), value.size(), 1), "text/plain");
  // The final TRUE asks for replacement: writing the same account again in this collection
  // overwrites the item and adds no second one.
  GVariant* reply =
      call(kSecrets, collection.c_str(), "org.freedesktop.Secret.Collection", "CreateItem",
           g_variant_new("(@a{sv}@(oayays)b)", g_variant_builder_end(&properties), secret, TRUE), message);
  if (reply != nullptr) g_variant_unref(reply);
  close_session(*session);
  // The reply has been released by now; the pointer is only compared with null.
  return reply != nullptr;
}

bool lock_default_collection(std::string* message) {
  auto path = default_collection_path(message);
  if (!path) return false;
  // The ^ao format expects a null-terminated array of paths.
  const gchar* paths[] = {path->c_str(), nullptr};
  GVariant* reply =
      call(kSecrets, kSecretsPath, "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths), message);
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  // A reply alone does not prove the lock took effect, so the property is read back. An unknown
  // state counts as failure.
  return default_collection_locked() == true;
}

bool unlock_default_collection(const std::string& password, std::string* message) {
  auto path = default_collection_path(message);
  if (!path) return false;
  auto session = open_plain_session(message);
  if (!session) return false;
  const std::string& session_path = *session;

  // The secret names the session it was made for, so the session must stay open until the unlock
  // call has returned.
  GVariant* secret =
      g_variant_new("(o@ay@ays)", session_path.c_str(), g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
  GVariant* reply = call(kSecrets, kSecretsPath, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                         "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", path->c_str(), secret), message);
  if (reply != nullptr) g_variant_unref(reply);
  close_session(session_path);
  // Comparing with false and not just negating matters: an empty optional, meaning the state could
  // not be read, must not pass for unlocked.
  return reply != nullptr && default_collection_locked() == false;
}

// Has three outcomes: locked, unlocked, or nothing when there is no default collection or a call
// fails.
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

// A failed query also gives false, so false alone does not tell a missing owner from a bus error.
bool bus_name_has_owner(const std::string& name) {
  GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         g_variant_new("(s)", name.c_str()), nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// Feeds stdin_text to the child, collects both outputs, then waits. If the child cannot be
// started, exit_status stays -1 and err holds the reason.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& stdin_text) {
  std::vector<char*> args;
  // These pointers borrow from argv, which outlives the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ProgramRun run;
  GError* e = nullptr;
  GPid pid = 0;
  gint in_fd = -1, out_fd = -1, err_fd = -1;
  // The do-not-reap flag leaves the child for waitpid below; without it the exit status would not
  // be available here.
  if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, &in_fd, &out_fd, &err_fd, &e)) {
    run.err = e->message;
    g_error_free(e);
    return run;
  }
  GIOChannel* in = g_io_channel_unix_new(in_fd);
  // A null encoding passes bytes through unchanged; the default would treat the text as UTF-8.
  g_io_channel_set_encoding(in, nullptr, nullptr);
  gsize written = 0;
  g_io_channel_write_chars(in, stdin_text.data(), static_cast<gssize>(stdin_text.size()), &written, nullptr);
  // Flushes and closes the pipe. A child that reads its input to the end would otherwise wait
  // forever.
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
  // A child killed by a signal also reports -1, like one that never started.
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace kestrova::testing
