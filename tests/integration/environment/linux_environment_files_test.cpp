// The /proc and firmware readers over fixture folders built by the tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "adapters/linux/dmi_system_facts.h"
#include "adapters/linux/proc_process_table.h"
#include "environment/process_list.h"
#include "environment/virtual_machine.h"

namespace kestrova::linux_platform {
namespace {

namespace fs = std::filesystem;

class FixtureFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kestrova-fixture-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& relative, std::string_view text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  fs::path root_;
};

using ProcFixture = FixtureFolder;
using DmiFixture = FixtureFolder;

std::string status_with_uids(std::string_view uids) {
  return "Name:\tx\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + std::string(uids) + "\nGid:\t0\t0\t0\t0\n";
}

TEST_F(ProcFixture, ListsNumericEntriesWithTheirCommAndEffectiveUid) {
  write("12/comm", "bash\n");
  write("12/status", status_with_uids("1000\t1000\t1000\t1000"));
  write("345/comm", "TeamViewer_Serv\n");
  write("345/status", status_with_uids("1000\t0\t0\t0"));  // effective uid is root
  write("346/status", status_with_uids("0\t0\t0\t0"));      // no comm: not listed
  write("self/comm", "self\n");
  write("abc/comm", "abc\n");
  write("0/comm", "zero\n");
  write("12x/comm", "junk\n");
  write("cpuinfo", "flags : fpu\n");
  ProcProcessTable table(root_.string());

  auto ids = table.process_ids();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{12, 345, 346}));
  EXPECT_EQ(table.process_name(12), "bash");
  EXPECT_EQ(table.process_name(345), "TeamViewer_Serv");
  EXPECT_EQ(table.process_name(346), std::nullopt);
  EXPECT_EQ(table.process_name(999), std::nullopt);
  EXPECT_EQ(table.process_name(-1), std::nullopt);
  // The folder's owner is the process's user; a root-owned folder may hide a
  // non-dumpable process of another user, which only its status reveals.
  if (::getuid() == 0) {
    ASSERT_EQ(::chown((root_ / "12").c_str(), 1000, 1000), 0);
    EXPECT_EQ(table.process_uid(12), 1000u);
  } else {
    EXPECT_EQ(table.process_uid(12), 1000u);  // root-owned fixture: status answers
  }
  EXPECT_EQ(table.process_uid(345), 0u);
  EXPECT_EQ(table.process_uid(999), std::nullopt);

  auto entries = environment::list_processes(table);
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  EXPECT_EQ(entries, (std::vector<environment::ProcessEntry>{{"bash", 12}, {"TeamViewer_Serv", 345}}));
}

TEST_F(ProcFixture, MissingRootGivesNothing) {
  ProcProcessTable table((root_ / "absent").string());
  EXPECT_TRUE(table.process_ids().empty());
  EXPECT_TRUE(environment::list_processes(table).empty());
}

TEST_F(ProcFixture, RealProcShowsThisProcess) {
  ProcProcessTable table;
  const auto entries = environment::list_processes(table);
  const int32_t own = table.current_pid();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](auto& e) { return e.pid == own; }));
  EXPECT_EQ(table.process_uid(own), table.current_uid());
  EXPECT_TRUE(environment::is_same_user(table, own));
}

TEST_F(DmiFixture, ModelAndHypervisorFlag) {
  struct Case {
    std::optional<std::string> vendor;
    std::optional<std::string> product;
    std::optional<std::string> cpuinfo;
    std::string model;
    std::optional<bool> hypervisor;
    std::optional<std::string> vm;
  };
  const std::vector<Case> cases = {
      {"QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", "processor : 0\nflags\t\t: fpu vme hypervisor lahf_lm\n",
       "QEMU Standard PC (Q35 + ICH9, 2009)", true, "QEMU"},
      {"innotek GmbH\n", "VirtualBox\n", std::nullopt, "innotek GmbH VirtualBox", std::nullopt, "VirtualBox"},
      {std::nullopt, std::nullopt, "flags\t\t: fpu hypervisor\n", "", true, "a virtual machine"},
      {"LENOVO\n", "20XW\n", "flags\t\t: fpu vme hypervisorx\nflags : hypervisor\n", "LENOVO 20XW", false,
       std::nullopt},
      {std::nullopt, "Virtual Machine\n", "bogomips : 1\n", "Virtual Machine", false, std::nullopt},
      {"  \n", "KVM\n", "flags : sse\n", "KVM", false, "KVM"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_);
    if (c.vendor) write("sys/class/dmi/id/sys_vendor", *c.vendor);
    if (c.product) write("sys/class/dmi/id/product_name", *c.product);
    if (c.cpuinfo) write("proc/cpuinfo", *c.cpuinfo);
    DmiSystemFacts facts((root_ / "sys").string(), (root_ / "proc").string());
    EXPECT_EQ(facts.machine_model(), c.model);
    EXPECT_EQ(facts.hypervisor_present(), c.hypervisor) << c.model;
    EXPECT_EQ(environment::detect_virtual_machine(facts), c.vm) << c.model;
  }
}

}  // namespace
}  // namespace kestrova::linux_platform
