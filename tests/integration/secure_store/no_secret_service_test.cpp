// The store where the Secret Service is missing or does not answer. Run on a
// private bus that cannot start services, or with no bus at all.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>

#include "adapters/linux/secret_service_items.h"
#include "keyring_control.h"
#include "secure_store/secure_commands.h"

namespace kestrova::secure_store {
namespace {

// Runs the secure store commands against a bus with no Secret Service, then against one whose
// owner stays silent, and expects errors that start with this prefix. For the silent case the test
// program starts itself again as a child and waits for its ready line before issuing commands.
const std::string kAccessPrefix = "Couldn't access platform secure storage: ";

TEST(WithoutSecretService, NoServiceMeansNoAccess) {
  ASSERT_FALSE(kestrova::testing::bus_name_has_owner("org.freedesktop.secrets"))
      << "run this on a bus without a Secret Service";
  auto items = linux_platform::make_secret_service_items();
  const auto started = std::chrono::steady_clock::now();
  const Result<nlohmann::json> results[] = {
      secure_get(*items, "k"),
      secure_set(*items, "k", "v"),
      secure_remove(*items, "k"),
  };
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // rfind with position 0 can match only at the very start, so a result of 0 means the error
  // begins with the prefix.
  for (const auto& r : results) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind(kAccessPrefix, 0), 0u) << r.error();
  }
  std::cout << "three commands without a Secret Service failed in " << elapsed.count() << " ms: " << results[0].error()
            << "\n";
}

// A child that owns the Secret Service's name and never answers.
class HungService {
 public:
  HungService() {
    gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>("--serve-hung-secret-service"), nullptr};
    std::string self(1024, '\0');
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    if (n <= 0) return;
    // readlink writes no terminator; cutting the string to n bytes makes data() end right after
    // the path.
    self.resize(static_cast<std::size_t>(n));
    argv[0] = self.data();
    gint out = -1;
    // Without the do-not-reap flag GLib would not leave the child for the destructor's waitpid.
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, nullptr,
                                  &out, nullptr, nullptr)) {
      // Zero keeps the destructor from signalling; kill with pid 0 would hit the test's own
      // process group.
      pid_ = 0;
      return;
    }
    char line[16] = {};
    // Blocks until the child prints or exits. An exit without output reads 0 bytes and leaves
    // ready_ false; the spare byte keeps the text terminated.
    ready_ = read(out, line, sizeof line - 1) > 0 && std::string(line).starts_with("ready");
    close(out);
  }
  ~HungService() {
    if (pid_ > 0) {
      // SIGTERM breaks the child's endless pause, so the waitpid that follows can return.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      g_spawn_close_pid(pid_);
    }
  }
  bool ready() const { return ready_; }

 private:
  GPid pid_ = 0;
  bool ready_ = false;
};

TEST(WithoutSecretService, ServiceThatNeverAnswersHitsTheDeadline) {
  HungService hung;
  ASSERT_TRUE(hung.ready());
  auto items = linux_platform::make_secret_service_items(std::chrono::milliseconds(1000));
  const auto started = std::chrono::steady_clock::now();
  auto got = secure_get(*items, "k");
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_FALSE(got.ok());
  // The message repeats the 1000 ms passed in above; the measured time is only printed.
  EXPECT_EQ(got.error(), kAccessPrefix + "The Secret Service did not answer within 1000 ms");
  // The next command tries afresh and is bounded the same way.
  auto set = secure_set(*items, "k", "v");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().rfind(kAccessPrefix, 0), 0u) << set.error();
  std::cout << "a silent Secret Service was given up after " << elapsed.count() << " ms\n";
}

}  // namespace
}  // namespace kestrova::secure_store
