#include "adapters/linux/gdbus_session_bus.h"

#include <gio/gio.h>

#include <memory>
#include <set>
#include <string>

namespace kestrova::linux_platform {
namespace {

// Each call waits this long at most: a bus that does not answer is no
// reason to hold up a listing or a watch pass.
constexpr int kCallTimeoutMs = 1000;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

Result<VariantPtr> call_bus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* reply_type) {
  GError* raw_error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, arguments, G_VARIANT_TYPE(reply_type),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw_error);
  std::unique_ptr<GError, ErrorFree> failure(raw_error);
  if (reply == nullptr) return error(std::string(method) + ": " + (failure ? failure->message : "no answer"));
  return VariantPtr(reply);
}

}  // namespace

Result<std::vector<ports::BusNameOwner>> GdbusSessionBus::owners_of(std::span<const std::string_view> names) const {
  // The bus the application itself is on (GApplication holds it already).
  GError* raw_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  std::unique_ptr<GError, ErrorFree> failure(raw_error);
  if (bus == nullptr) return error(std::string("no session bus: ") + (failure ? failure->message : "unknown"));
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> hold(bus, g_object_unref);

  // One round trip tells which of the names are owned at all (mostly none).
  Result<VariantPtr> listed = call_bus(bus, "ListNames", nullptr, "(as)");
  if (!listed) return error(listed.error());
  std::set<std::string, std::less<>> owned;
  {
    GVariantIter* iter = nullptr;
    g_variant_get(listed->get(), "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_loop(iter, "&s", &name)) owned.emplace(name);
    g_variant_iter_free(iter);
  }

  std::vector<ports::BusNameOwner> owners;
  for (std::string_view name : names) {
    if (!owned.contains(name)) continue;
    const std::string wanted(name);
    // The name may change hands or go between the calls: then it is not
    // owned as far as this reading goes.
    Result<VariantPtr> unique = call_bus(bus, "GetNameOwner", g_variant_new("(s)", wanted.c_str()), "(s)");
    if (!unique) continue;
    const gchar* connection = nullptr;
    g_variant_get(unique->get(), "(&s)", &connection);
    ports::BusNameOwner owner{wanted, 0};
    Result<VariantPtr> pid = call_bus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", connection), "(u)");
    if (pid) {
      guint32 value = 0;
      g_variant_get(pid->get(), "(u)", &value);
      owner.pid = static_cast<int32_t>(value);
    }
    owners.push_back(std::move(owner));
  }
  return owners;
}

}  // namespace kestrova::linux_platform
