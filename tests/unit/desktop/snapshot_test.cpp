#include <gtest/gtest.h>

#include "desktop/snapshot.h"
#include "unit/desktop/fake_process_table.h"

namespace kestrova::desktop {
namespace {

using testing::FakeProcessTable;

TEST(ProcessList, KeepsSystemOrderAndSkipsBadIdsAndUnreadableNames) {
  FakeProcessTable table;
  table.add(30, "zsh");
  table.add(7, "init", 0);
  table.add(12, std::nullopt);  // name unreadable
  table.add(13, "");            // empty name
  table.add(44, "bad\xff\xfename");
  table.set_listed_ids({30, 0, -4, 7, 12, 13, 99 /* gone */, 44});
  EXPECT_EQ(list_processes(table), (std::vector<ProcessEntry>{
                                       {"zsh", 30}, {"init", 7}, {"bad\xEF\xBF\xBD\xEF\xBF\xBDname", 44}}));
}

// Thousands of idle processes started first do not hide the newest one.
TEST(ProcessList, ReadsEveryProcessId) {
  FakeProcessTable table;
  for (int32_t pid = 1; pid <= 5000; ++pid) table.add(pid, "sleep");
  table.add(5001, "anydesk");
  const auto entries = list_processes(table);
  ASSERT_EQ(entries.size(), 5001u);
  EXPECT_EQ(entries.back(), (ProcessEntry{"anydesk", 5001}));
}

TEST(ProcessList, SameUserNeedsAReadableMatchingUid) {
  FakeProcessTable table;
  table.add(10, "mine");
  table.add(11, "theirs", FakeProcessTable::kOtherUser);
  table.add(12, "unknown", std::nullopt);
  EXPECT_TRUE(is_same_user(table, 10));
  EXPECT_FALSE(is_same_user(table, 11));
  EXPECT_FALSE(is_same_user(table, 12));
  EXPECT_FALSE(is_same_user(table, 13));  // gone
  EXPECT_FALSE(is_same_user(table, 0));
  EXPECT_FALSE(is_same_user(table, -1));
}

TEST(ProcessList, UserProcessesDropOwnPidAndOtherUsers) {
  FakeProcessTable table;
  table.add(10, "mine");
  table.add(FakeProcessTable::kOwnPid, "kestrova");
  table.add(11, "theirs", FakeProcessTable::kOtherUser);
  table.add(12, "root", 0);
  table.add(13, "also-mine");
  EXPECT_EQ(list_user_processes(table, FakeProcessTable::kOwnPid),
            (std::vector<ProcessEntry>{{"mine", 10}, {"also-mine", 13}}));
}

}  // namespace
}  // namespace kestrova::desktop
