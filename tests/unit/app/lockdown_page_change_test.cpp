// Lockdown and a page that leaves while entry runs. Entry runs on its own
// thread, as the command task does; the test's thread is the main thread:
// it plays the page-load handler at the two moments a load can start, and
// then lets the queued window work land in order, as the main loop would.

#include <future>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell_listener.h"
#include "fakes/lockdown_fakes.h"
#include "lockdown/lockdown_commands.h"
#include "shell/deep_link_state.h"

namespace kestrova::lockdown {
namespace {

// The lockdown fakes and the shell state the page-load handler clears.
struct PageChangeFixture : fakes::LockdownFixture {
  shell::DeepLinkState deep_links;
};

// The window's settings once every logged operation has landed.
std::map<std::string, std::string> final_settings(const std::vector<std::string>& log) {
  std::map<std::string, std::string> settings;
  for (const auto& entry : log) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) settings[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  return settings;
}

const std::map<std::string, std::string> kNormalWindow = {{"always_on_top", "off"},     {"closable", "on"},
                                                          {"content_protected", "off"}, {"minimizable", "on"},
                                                          {"hold_desktop", "none"},     {"resizable", "on"},
                                                          {"set_app_menu", "default"},  {"cover_screen", "off"}};

class PageChangeTest : public ::testing::Test {
 protected:
  PageChangeTest() { f.controls.queue_off_main_thread = true; }

  // Runs lockdown_enter on its own thread; AT_SCAN and AT_WATCH run on that
  // thread when entry scans the running applications and when it starts the
  // watch (after `active` is set), and wait for the main thread there.
  Result<LockdownStatus> enter_with(std::function<void()> at_scan, std::function<void()> at_watch) {
    LockdownServices services{f.app.fake_main_thread(), f.controls,
                              [&] {
                                if (at_scan) at_scan();
                                return std::vector<std::string>{};
                              },
                              [&](std::uint64_t) {
                                if (at_watch) at_watch();
                              },
                              [](std::chrono::milliseconds) {}};
    auto entry =
        std::async(std::launch::async, [&] { return lockdown_enter(f.lockdown, f.app.main_window(), services); });
    // Main thread: serve the page load when entry asks for it.
    while (entry.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      if (load_now.exchange(false)) {
        app::on_page_load_started(f.app.fake_main_thread(), f.lockdown, f.deep_links, f.app.main_window());
        load_done.set_value();
      }
    }
    return entry.get();
  }
  // Called on the entry thread: a page starts loading now, on the main thread.
  void page_load_on_main_thread() {
    load_done = std::promise<void>();
    auto done = load_done.get_future();
    load_now = true;
    done.wait();
  }

  PageChangeFixture f;
  std::atomic<bool> load_now{false};
  std::promise<void> load_done;
};

// The attack as seen: the page asks for lockdown and at once leaves; the new
// page starts loading while entry scans, before `active` is set, so the
// page-load handler has nothing to leave.
TEST_F(PageChangeTest, ALoadDuringTheScanEndsTheLockdownOnceItsSettingsLanded) {
  f.app.main_window().controls = &f.controls;
  auto status = enter_with([&] { page_load_on_main_thread(); }, nullptr);
  ASSERT_TRUE(status.ok()) << status.error();
  f.app.fake_main_thread().drain();  // the entry's window work, then its last check

  EXPECT_FALSE(f.lockdown.active);
  EXPECT_EQ(f.lockdown.generation, 2u);
  EXPECT_EQ(final_settings(f.controls.log()), kNormalWindow);
}

// A load that starts once `active` is set: the page-load handler leaves, but
// the entry's window settings are still queued; the window must end normal.
TEST_F(PageChangeTest, ALoadAfterActiveIsSetLeavesBehindTheQueuedSettings) {
  f.app.main_window().controls = &f.controls;
  auto status = enter_with(nullptr, [&] { page_load_on_main_thread(); });
  ASSERT_TRUE(status.ok()) << status.error();
  f.app.fake_main_thread().drain();

  EXPECT_FALSE(f.lockdown.active);
  EXPECT_EQ(f.lockdown.generation, 2u);
  EXPECT_EQ(final_settings(f.controls.log()), kNormalWindow);
}

// The page that entered stays: lockdown stays, and a load after that leaves.
TEST_F(PageChangeTest, WithoutALoadLockdownStays) {
  f.app.main_window().controls = &f.controls;
  auto status = enter_with(nullptr, nullptr);
  ASSERT_TRUE(status.ok()) << status.error();
  f.app.fake_main_thread().drain();
  EXPECT_TRUE(f.lockdown.active);
  EXPECT_EQ(final_settings(f.controls.log()).at("cover_screen"), "on");

  app::on_page_load_started(f.app.fake_main_thread(), f.lockdown, f.deep_links, f.app.main_window());
  f.app.fake_main_thread().drain();
  EXPECT_FALSE(f.lockdown.active);
  EXPECT_EQ(final_settings(f.controls.log()), kNormalWindow);
}

}  // namespace
}  // namespace kestrova::lockdown
