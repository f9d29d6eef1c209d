// Test runner. Started with --serve-hung-secret-service it instead plays a
// Secret Service that takes the bus name and never answers, for the deadline
// test.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Plays a Secret Service that stays silent, or runs the tests. This filter takes over each message
// handed to it: an incoming method call is released and nullptr returned, which drops it before
// GDBus could send even an error reply, so callers are left waiting. Replies and signals pass
// through.
GDBusMessage* swallow_method_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
  if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    g_object_unref(message);
    return nullptr;
  }
  return message;
}

int serve_hung_secret_service() {
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (bus == nullptr) {
    std::fprintf(stderr, "no bus: %s\n", e->message);
    return 1;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &e);
  if (reply == nullptr) {
    std::fprintf(stderr, "cannot take the name: %s\n", e->message);
    return 1;
  }
  g_variant_unref(reply);
  g_dbus_connection_add_filter(bus, swallow_method_calls, nullptr, nullptr);
  // Printed only once the filter is in place, and flushed because stdout into a pipe is buffered
  // and the parent blocks reading this line.
  std::printf("ready\n");
  std::fflush(stdout);
  // GDBus runs filters on its own worker thread, so this thread needs no main loop.
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--serve-hung-secret-service") return serve_hung_secret_service();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
