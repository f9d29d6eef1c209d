/*
 * Checks Snapshot and the process list functions built on it against in-memory fakes. The first
 * test wraps the process table and the window listing in counters, which tells an answer kept by
 * the snapshot from a fresh read of the machine. The other tests build a temporary Snapshot
 * straight from a table and compare only the results. A snapshot knows the processes that were in
 * the table when it was built or last refreshed, so a test has to fill the fake first.
 */
#include <gtest/gtest.h>

#include "desktop/snapshot.h"
#include "fakes/fake_desktop.h"

namespace kestrova::desktop {
namespace {

using fakes::FakeDesktop;
using fakes::FakeProcessTable;

// Counts what the snapshot asks of the machine.
struct CountingTable : FakeProcessTable {
  // Mutable because the port's read methods are const. Each override adds one and then hands over
  // to the base fake, so counting does not change an answer.
  mutable int stats = 0, owners = 0, programs = 0;
  std::optional<ports::ProcessStat> process_stat(int32_t pid) const override {
    ++stats;
    return FakeProcessTable::process_stat(pid);
  }
  std::optional<uint32_t> process_uid(int32_t pid) const override {
    ++owners;
    return FakeProcessTable::process_uid(pid);
  }
  std::optional<std::string> system_program_name(int32_t pid) const override {
    ++programs;
    return FakeProcessTable::system_program_name(pid);
  }
};

struct CountingWorkspace : ports::Workspace {
  mutable int listings = 0;
  std::vector<ports::WorkspaceApp> regular_apps() const override {
    ++listings;
    // The same single window of process 10 on each call, whether or not the process table still
    // has that process.
    return {{10, "Editor", std::nullopt}};
  }
  bool request_close_windows(int32_t) const override { return false; }
};

// Each fact is read once per snapshot, on first use for all but the names,
// and read again only after a refresh; a process started since is unknown to
// every column, and the table is not asked of it, until the next refresh.
TEST(Snapshot, ReadsEachFactOnceUntilRefreshed) {
  CountingTable table;
  table.add(10, "editor", FakeProcessTable::kUser, "/usr/bin/editor");
  table.add(11, "theirs", FakeProcessTable::kOtherUser);
  CountingWorkspace workspace;
  FakeDesktop desktop;  // signals, units and entries
  desktop.put_in_cgroup(10, "/user.slice/app.slice/app-gnome-org.Editor-10.scope");
  desktop.install_entry("org.Editor", "Editor");
  ports::Platform source = fakes::platform_of(table, workspace, desktop.signals, desktop.stores);
  // The process table, workspace, signals and stores came in through platform_of; these two ports
  // are pointed at the fake by hand. They are addresses inside desktop, which therefore has to
  // outlive the snapshot.
  source.cgroups = &desktop.cgroups;
  source.desktop_entries = &desktop.entries;

  Snapshot snapshot(source);
  // Two processes cost two stats before anything has been asked: the names are read while the
  // snapshot is built.
  EXPECT_EQ(table.stats, 2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(snapshot.name(10), "editor");
    EXPECT_TRUE(is_same_user(snapshot, 10));
    EXPECT_FALSE(is_same_user(snapshot, 11));
    EXPECT_EQ(snapshot.system_program_name(10), "/usr/bin/editor");
    EXPECT_EQ(snapshot.window_apps().size(), 1u);
    EXPECT_EQ(snapshot.cgroup_of(10), "/user.slice/app.slice/app-gnome-org.Editor-10.scope");
    EXPECT_EQ(snapshot.desktop_entry("org.Editor"), (ports::DesktopApp{"org.Editor", "Editor"}));
  }
  EXPECT_EQ(table.stats, 2);
  // The loop asks for the owner of 10 and 11 but for the program of 10 alone, so three rounds cost
  // two owner reads and one program read.
  EXPECT_EQ(table.owners, 2);
  EXPECT_EQ(table.programs, 1);
  EXPECT_EQ(workspace.listings, 1);

  table.add(12, "newcomer", FakeProcessTable::kUser, "/usr/bin/newcomer");
  desktop.put_in_cgroup(12, "/user.slice/app.slice/app-gnome-org.Newcomer-12.scope");
  EXPECT_EQ(snapshot.stat(12), std::nullopt);
  EXPECT_EQ(snapshot.name(12), std::nullopt);
  EXPECT_EQ(snapshot.owner(12), std::nullopt);
  EXPECT_FALSE(is_same_user(snapshot, 12));
  EXPECT_EQ(snapshot.system_program_name(12), std::nullopt);
  // Process 12 was given a cgroup above, so nothing here means that the snapshot does not know the
  // process, not that the fact is missing.
  EXPECT_EQ(snapshot.cgroup_of(12), std::nullopt);
  EXPECT_EQ(table.stats, 2);
  EXPECT_EQ(table.owners, 2);
  EXPECT_EQ(table.programs, 1);
  EXPECT_EQ(snapshot.process_ids(), (std::vector<int32_t>{10, 11}));
  table.remove(10);
  snapshot.refresh();
  EXPECT_EQ(snapshot.process_ids(), (std::vector<int32_t>{11, 12}));
  EXPECT_EQ(snapshot.name(10), std::nullopt);
  // The workspace still reports the window of process 10, which has left the table: the window
  // list is not filtered by the process list. It was read again after the refresh, hence two
  // listings.
  EXPECT_EQ(snapshot.window_apps().size(), 1u);
  EXPECT_EQ(workspace.listings, 2);
  EXPECT_FALSE(is_same_user(snapshot, 10));  // gone: no owner
  EXPECT_EQ(snapshot.name(12), "newcomer");
  EXPECT_TRUE(is_same_user(snapshot, 12));
  EXPECT_EQ(snapshot.system_program_name(12), "/usr/bin/newcomer");
}

TEST(ProcessList, KeepsSystemOrderAndSkipsBadIdsAndUnreadableNames) {
  FakeProcessTable table;
  table.add(30, "zsh");
  table.add(7, "init", 0);
  table.add(12, std::nullopt);  // name unreadable
  table.add(13, "");            // empty name
  table.add(44, "bad\xff\xfename");
  // Sets the listing apart from the table's contents. 0 and -4 are no usable ids, 99 has no
  // process behind it, 12 has no name and 13 an empty one, which leaves 30, 7 and 44 in the order
  // listed, not sorted by id.
  table.set_listed_ids({30, 0, -4, 7, 12, 13, 99 /* gone */, 44});
  // The invalid bytes FF and FE each become a replacement character of their own (EF BF BD), so
  // the name comes out as valid UTF-8 and the process is kept.
  EXPECT_EQ(list_processes(desktop::Snapshot(table)),
            (std::vector<ProcessEntry>{{"zsh", 30}, {"init", 7}, {"bad\xEF\xBF\xBD\xEF\xBF\xBDname", 44}}));
}

// Thousands of idle processes started first do not hide the newest one.
TEST(ProcessList, ReadsEveryProcessId) {
  FakeProcessTable table;
  for (int32_t pid = 1; pid <= 5000; ++pid) table.add(pid, "sleep");
  table.add(5001, "anydesk");
  const auto entries = list_processes(desktop::Snapshot(table));
  // An assertion that ends the test, because back() on an empty vector is undefined.
  ASSERT_EQ(entries.size(), 5001u);
  EXPECT_EQ(entries.back(), (ProcessEntry{"anydesk", 5001}));
}

TEST(ProcessList, SameUserNeedsAReadableMatchingUid) {
  FakeProcessTable table;
  table.add(10, "mine");
  table.add(11, "theirs", FakeProcessTable::kOtherUser);
  // The missing value is the owner: a process whose uid cannot be read counts as not the user's.
  table.add(12, "unknown", std::nullopt);
  EXPECT_TRUE(is_same_user(desktop::Snapshot(table), 10));
  EXPECT_FALSE(is_same_user(desktop::Snapshot(table), 11));
  EXPECT_FALSE(is_same_user(desktop::Snapshot(table), 12));
  EXPECT_FALSE(is_same_user(desktop::Snapshot(table), 13));  // gone
  EXPECT_FALSE(is_same_user(desktop::Snapshot(table), 0));
  EXPECT_FALSE(is_same_user(desktop::Snapshot(table), -1));
}

TEST(ProcessList, UserProcessesDropOwnPidAndOtherUsers) {
  FakeProcessTable table;
  table.add(10, "mine");
  table.add(FakeProcessTable::kOwnPid, "kestrova");
  table.add(11, "theirs", FakeProcessTable::kOtherUser);
  table.add(12, "root", 0);
  table.add(13, "also-mine");
  // The own process is added with the same default owner as 10 and 13, so only the id passed here
  // can drop it. Uid 0 gets no exception and is left out like any other user's.
  EXPECT_EQ(list_user_processes(desktop::Snapshot(table), FakeProcessTable::kOwnPid),
            (std::vector<ProcessEntry>{{"mine", 10}, {"also-mine", 13}}));
}

}  // namespace
}  // namespace kestrova::desktop
