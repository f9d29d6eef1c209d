// Entries, leaves and focus events from many threads at once must leave one
// consistent state: every generation step accounted for, one environment
// watch per entry with its own number, and exactly one watch still current
// once lockdown is active again.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "fakes/lockdown_fakes.h"
#include "lockdown/focus_exit_watch.h"
#include "lockdown/lockdown_commands.h"

namespace kestrova::lockdown {
namespace {

using namespace std::chrono_literals;

TEST(LockdownStress, ConcurrentEntriesLeavesAndFocusEventsStayConsistent) {
  fakes::LockdownFixture f;
  std::mutex watches_mutex;
  std::vector<std::uint64_t> watches;
  LockdownServices services{f.app.fake_main_thread(), f.controls, [] { return std::vector<std::string>{}; },
                            [&](std::uint64_t g) {
                              std::lock_guard lock(watches_mutex);
                              watches.push_back(g);
                            },
                            [](std::chrono::milliseconds) {}};
  // Counted at each worker's end: the main thread serves the queue until all
  // six are done, however late any of them starts.
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      for (int i = 0; i < 200; ++i) {
        switch (random() % 3) {
          case 0: (void)lockdown_enter(f.lockdown, f.app.main_window(), services); break;
          case 1: (void)leave_lockdown(f.lockdown, f.app.fake_main_thread(), f.controls); break;
          default: {
            // The listener runs on the main thread in the application; here
            // it only competes for the state. Its refocus runs on the main
            // thread below.
            WindowEvent event{WindowEvent::Kind::FocusChanged, (random() % 2) == 0};
            on_window_event(f.app, f.lockdown, f.controls, event);
          }
        }
      }
      ++finished;
    });
  }
  // The main thread serves the queued desktop hold and refocuses
  // meanwhile.
  while (finished.load() < 6) {
    f.app.fake_main_thread().drain();
    std::this_thread::sleep_for(1ms);
  }
  for (auto& w : workers) w.join();
  f.app.fake_main_thread().drain();

  // Settle with one more entry, now alone.
  (void)leave_lockdown(f.lockdown, f.app.fake_main_thread(), f.controls);
  ASSERT_TRUE(lockdown_enter(f.lockdown, f.app.main_window(), services).ok());

  auto log = f.controls.log();
  auto leaves = static_cast<std::uint64_t>(std::count(log.begin(), log.end(), "build_default_menu"));
  std::lock_guard lock(watches_mutex);
  EXPECT_EQ(f.lockdown.generation.load(), watches.size() + leaves) << "every step of the counter is accounted for";
  std::set<std::uint64_t> distinct(watches.begin(), watches.end());
  EXPECT_EQ(distinct.size(), watches.size()) << "each watch has its own generation";
  EXPECT_TRUE(f.lockdown.active.load());
  EXPECT_EQ(std::count(watches.begin(), watches.end(), f.lockdown.generation.load()), 1)
      << "exactly one watch is current";
}

}  // namespace
}  // namespace kestrova::lockdown
