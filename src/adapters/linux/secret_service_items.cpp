#include "adapters/linux/secret_service_items.h"

#include <string>

#include "adapters/linux/secret_call_deadline.h"
#include "adapters/linux/secret_quiet_service.h"
#include "ports/storage_errors.h"

namespace kestrova::linux_platform {
namespace {

using ports::storage_access_error;
using ports::storage_failure_error;

// The default collection as an alias path: the service resolves it on every
// call, so the user changing their default keyring is followed.
constexpr const char* kDefaultCollection = "/org/freedesktop/secrets/aliases/default";

// A desktop where the user never set up a keyring has no default collection;
// the service's own error would only name a D-Bus object path.
constexpr std::string_view kNoDefaultKeyring =
    "There is no default keyring to keep secrets in. Set one up in the desktop's password manager.";

// Items match on `service` and `account` only. The schema name is not stored
// as an attribute (DONT_MATCH_NAME), so an item written by another tool with
// the same two attributes - `secret-tool store service com.kestrova.app
// account NAME` - is the same item, as it is for the system's own tools.
const SecretSchema* item_schema() {
  static const SecretSchema* schema =
      secret_schema_new("com.kestrova.app.Item", SECRET_SCHEMA_DONT_MATCH_NAME, "service",
                        SECRET_SCHEMA_ATTRIBUTE_STRING, "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
  return schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

bool is_one_of(const GError* e, GQuark domain, std::initializer_list<int> codes) {
  if (e->domain != domain) return false;
  for (int code : codes) {
    if (e->code == code) return true;
  }
  return false;
}

// Failures that mean the storage cannot be reached at the moment: no service
// on the bus, no answer, a locked keyring, a prompt we refused, no default
// keyring to write to.
bool is_access_failure(const GError* e) {
  return is_one_of(e, SECRET_ERROR, {SECRET_ERROR_IS_LOCKED, SECRET_ERROR_NO_SUCH_OBJECT}) ||
         is_one_of(e, G_DBUS_ERROR,
                   {G_DBUS_ERROR_SERVICE_UNKNOWN,
                    G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                    G_DBUS_ERROR_NO_REPLY,
                    G_DBUS_ERROR_TIMEOUT,
                    G_DBUS_ERROR_TIMED_OUT,
                    G_DBUS_ERROR_DISCONNECTED,
                    G_DBUS_ERROR_NO_SERVER,
                    G_DBUS_ERROR_ACCESS_DENIED,
                    G_DBUS_ERROR_AUTH_FAILED,
                    G_DBUS_ERROR_LIMITS_EXCEEDED,
                    G_DBUS_ERROR_FILE_NOT_FOUND,
                    G_DBUS_ERROR_SPAWN_EXEC_FAILED,
                    G_DBUS_ERROR_SPAWN_FORK_FAILED,
                    G_DBUS_ERROR_SPAWN_CHILD_EXITED,
                    G_DBUS_ERROR_SPAWN_CHILD_SIGNALED,
                    G_DBUS_ERROR_SPAWN_FAILED,
                    G_DBUS_ERROR_SPAWN_SETUP_FAILED,
                    G_DBUS_ERROR_SPAWN_CONFIG_INVALID,
                    G_DBUS_ERROR_SPAWN_SERVICE_INVALID,
                    G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND,
                    G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID,
                    G_DBUS_ERROR_SPAWN_FILE_INVALID,
                    G_DBUS_ERROR_SPAWN_NO_MEMORY}) ||
         is_one_of(e, G_IO_ERROR,
                   {G_IO_ERROR_CANCELLED, G_IO_ERROR_CLOSED, G_IO_ERROR_CONNECTION_REFUSED, G_IO_ERROR_NOT_FOUND,
                    G_IO_ERROR_TIMED_OUT, G_IO_ERROR_BROKEN_PIPE, G_IO_ERROR_NOT_CONNECTED,
                    G_IO_ERROR_PERMISSION_DENIED});
}

// The item is gone (deleted between finding and using it).
bool is_missing_object(const GError* e) {
  return is_one_of(e, SECRET_ERROR, {SECRET_ERROR_NO_SUCH_OBJECT}) ||
         is_one_of(e, G_DBUS_ERROR, {G_DBUS_ERROR_UNKNOWN_OBJECT, G_DBUS_ERROR_UNKNOWN_METHOD});
}

class SecretServiceItems final : public ports::SecretItems {
 public:
  explicit SecretServiceItems(std::chrono::milliseconds call_limit) : deadline_(call_limit) {}
  ~SecretServiceItems() override { forget_service(); }

  Result<std::optional<std::string>> find(std::string_view account) override;
  Status write(std::string_view account, std::string_view data) override;
  Result<bool> remove(std::string_view account) override;

 private:
  using Watch = SecretCallDeadline::Watch;

  Status check_account(std::string_view account) const;
  Result<SecretService*> service(const Watch& watch);
  void forget_service();
  // The error text for E, which ended a call made under WATCH.
  std::string describe(const GError* e, const Watch& watch);
  // The locked state of the default collection, read from the service now (a
  // cached property could lag behind a lock made a moment ago). A missing
  // default collection is an error: the storage is not available.
  Result<bool> default_collection_locked(SecretService* service, const Watch& watch);
  // Success when the default collection exists and is unlocked.
  Status check_default_collection(SecretService* service, const Watch& watch);
  // Unlocked and locked paths of the items named ACCOUNT.
  Status search(SecretService* service, std::string_view account, const Watch& watch, StrvPtr& unlocked,
                StrvPtr& locked);

  SecretCallDeadline deadline_;
  SecretService* service_ = nullptr;
};

std::string text_of(const GError* e) {
  ErrorPtr copy(g_error_copy(e));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message;
}

Status SecretServiceItems::check_account(std::string_view account) const {
  if (account.empty()) return error(std::string(ports::kEmptyKeyError));
  // D-Bus strings are UTF-8 without NUL; anything else would be cut short or
  // refused deep inside GLib, and a cut name could reach another key's item.
  if (account.find('\0') != std::string_view::npos ||
      !g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr)) {
    return error(storage_failure_error("The item name is not valid UTF-8 text"));
  }
  return ok_status();
}

std::string SecretServiceItems::describe(const GError* e, const Watch& watch) {
  if (watch.expired()) {
    forget_service();
    return storage_access_error("The Secret Service did not answer within " +
                                std::to_string(deadline_.limit().count()) + " ms");
  }
  if (is_access_failure(e)) {
    // The daemon may have gone or restarted: open afresh next time.
    forget_service();
    return storage_access_error(text_of(e));
  }
  return storage_failure_error(text_of(e));
}

Result<SecretService*> SecretServiceItems::service(const Watch& watch) {
  if (service_ != nullptr) return service_;
  GError* raw = nullptr;
  service_ = secret_service_open_sync(quiet_secret_service_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                      watch.cancellable(), &raw);
  if (service_ == nullptr) {
    ErrorPtr e(raw);
    // Whatever stops us from opening the service, the storage is out of reach.
    const std::string text = watch.expired() ? describe(e.get(), watch) : storage_access_error(text_of(e.get()));
    return error(text);
  }
  return service_;
}

void SecretServiceItems::forget_service() {
  if (service_ != nullptr) g_object_unref(service_);
  service_ = nullptr;
}

Result<bool> SecretServiceItems::default_collection_locked(SecretService* service, const Watch& watch) {
  GError* raw = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
                                  g_dbus_proxy_get_name(G_DBUS_PROXY(service)), kDefaultCollection,
                                  "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, watch.cancellable(), &raw);
  if (reply == nullptr) {
    ErrorPtr e(raw);
    if (!watch.expired() && is_missing_object(e.get())) return error(storage_access_error(kNoDefaultKeyring));
    return error(describe(e.get(), watch));
  }
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  const bool locked = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return locked;
}

Status SecretServiceItems::check_default_collection(SecretService* service, const Watch& watch) {
  auto is_locked = default_collection_locked(service, watch);
  if (!is_locked.ok()) return error(is_locked.error());
  if (*is_locked) return error(storage_access_error("The default keyring is locked"));
  return ok_status();
}

Status SecretServiceItems::search(SecretService* service, std::string_view account, const Watch& watch,
                                  StrvPtr& unlocked, StrvPtr& locked) {
  const std::string name(account);
  HashTablePtr attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>("service"), const_cast<char*>(ports::kItemService.data()));
  g_hash_table_insert(attributes.get(), const_cast<char*>("account"), const_cast<char*>(name.c_str()));
  gchar** found_unlocked = nullptr;
  gchar** found_locked = nullptr;
  GError* raw = nullptr;
  const bool ok = secret_service_search_for_dbus_paths_sync(service, item_schema(), attributes.get(),
                                                            watch.cancellable(), &found_unlocked, &found_locked, &raw);
  unlocked.reset(found_unlocked);
  locked.reset(found_locked);
  if (!ok) {
    ErrorPtr e(raw);
    return error(describe(e.get(), watch));
  }
  return ok_status();
}

bool has_any(const StrvPtr& paths) { return paths != nullptr && paths.get()[0] != nullptr; }

Result<std::optional<std::string>> SecretServiceItems::find(std::string_view account) {
  if (auto checked = check_account(account); !checked.ok()) return error(checked.error());
  const Watch watch(deadline_);
  auto svc = service(watch);
  if (!svc.ok()) return error(svc.error());

  StrvPtr unlocked;
  StrvPtr locked;
  if (auto searched = search(*svc, account, watch, unlocked, locked); !searched.ok()) {
    return error(searched.error());
  }
  if (has_any(unlocked)) {
    GError* raw = nullptr;
    SecretValue* value =
        secret_service_get_secret_for_dbus_path_sync(*svc, unlocked.get()[0], watch.cancellable(), &raw);
    if (value != nullptr) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      std::optional<std::string> data(std::in_place, bytes, length);
      secret_value_unref(value);
      return data;
    }
    ErrorPtr e(raw);
    if (e != nullptr && !is_missing_object(e.get())) return error(describe(e.get(), watch));
    // No secret came back: the item went away or was locked meanwhile; the
    // lock check below tells which.
  }
  if (has_any(locked)) return error(storage_access_error("The keyring holding the item is locked"));
  // Some services leave a locked keyring's items out of searches altogether,
  // so "not found" only means absent once the keyring is known to be open;
  // and without a default keyring there is no store to be absent from.
  if (auto usable = check_default_collection(*svc, watch); !usable.ok()) return error(usable.error());
  return std::optional<std::string>{};
}

Status SecretServiceItems::write(std::string_view account, std::string_view data) {
  if (auto checked = check_account(account); !checked.ok()) return checked;
  const Watch watch(deadline_);
  auto svc = service(watch);
  if (!svc.ok()) return error(svc.error());

  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "service", std::string(ports::kItemService).c_str());
  g_variant_builder_add(&attributes, "{ss}", "account", std::string(account).c_str());
  HashTablePtr properties(
      g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, reinterpret_cast<GDestroyNotify>(g_variant_unref)));
  // The label the system's tools show; like the other platform's default, the
  // service name.
  g_hash_table_insert(properties.get(), const_cast<char*>("org.freedesktop.Secret.Item.Label"),
                      g_variant_ref_sink(g_variant_new_string(std::string(ports::kItemService).c_str())));
  g_hash_table_insert(properties.get(), const_cast<char*>("org.freedesktop.Secret.Item.Attributes"),
                      g_variant_ref_sink(g_variant_builder_end(&attributes)));

  SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
  GError* raw = nullptr;
  // REPLACE: an item with the same attributes in the collection gets the new
  // data. A locked collection refuses with IsLocked (or asks for a prompt,
  // which the quiet service refuses): nothing is written then.
  gchar* path = secret_service_create_item_dbus_path_sync(*svc, kDefaultCollection, properties.get(), value,
                                                          SECRET_ITEM_CREATE_REPLACE, watch.cancellable(), &raw);
  secret_value_unref(value);
  if (path == nullptr) {
    ErrorPtr e(raw);
    // The alias names no collection (the default keyring was never made, or
    // was deleted since the last call).
    if (!watch.expired() && is_missing_object(e.get())) return error(storage_access_error(kNoDefaultKeyring));
    return error(describe(e.get(), watch));
  }
  g_free(path);
  return ok_status();
}

Result<bool> SecretServiceItems::remove(std::string_view account) {
  if (auto checked = check_account(account); !checked.ok()) return error(checked.error());
  const Watch watch(deadline_);
  auto svc = service(watch);
  if (!svc.ok()) return error(svc.error());

  StrvPtr unlocked;
  StrvPtr locked;
  if (auto searched = search(*svc, account, watch, unlocked, locked); !searched.ok()) {
    return error(searched.error());
  }
  if (has_any(locked)) return error(storage_access_error("The keyring holding the item is locked"));
  // Deleting needs a store that could take the value again: without a usable
  // default keyring the following write would fail and the value be lost.
  if (auto usable = check_default_collection(*svc, watch); !usable.ok()) return error(usable.error());
  if (!has_any(unlocked)) return false;
  for (gchar** path = unlocked.get(); *path != nullptr; ++path) {
    GError* raw = nullptr;
    if (!secret_service_delete_item_dbus_path_sync(*svc, *path, watch.cancellable(), &raw)) {
      ErrorPtr e(raw);
      if (!watch.expired() && is_missing_object(e.get())) continue;  // already gone
      return error(describe(e.get(), watch));
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<ports::SecretItems> make_secret_service_items(std::chrono::milliseconds call_limit) {
  return std::make_unique<SecretServiceItems>(call_limit);
}

}  // namespace kestrova::linux_platform
