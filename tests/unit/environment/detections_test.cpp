/*
 * Checks the functions that turn machine facts and running processes into what the environment
 * report names: the virtual machine, remote access tools, assistive tools and the number of
 * displays. Each takes its input from a small fake, so a test sets the facts and compares the
 * answer. When nothing can be told, the answer is nothing, an empty list or a count of one, not an
 * error.
 */
#include <gtest/gtest.h>

#include "environment/detections.h"
#include "fakes/fake_process_table.h"

namespace kestrova::environment {
namespace {

using fakes::FakeProcessTable;

struct FakeFacts : ports::SystemFacts {
  std::string model;
  // Three states: yes, no, and not told. A flag that is not told leads to the same answer as no
  // when the model matches nothing.
  std::optional<bool> hypervisor;
  std::string machine_model() const override { return model; }
  std::optional<bool> hypervisor_present() const override { return hypervisor; }
};

TEST(VirtualMachine, ModelThenHypervisorFlag) {
  struct Case {
    std::string model;
    std::optional<bool> hypervisor;
    std::optional<std::string> expected;
  };
  // A match in the model decides alone, so VMware is named although the flag is false. The flag
  // counts only when no name matches: the same unmatched model gives "a virtual machine" with true
  // and nothing with false.
  const std::vector<Case> cases = {
      {"VMware, Inc. VMware7,1", false, "VMware"},
      {"innotek GmbH VirtualBox", true, "VirtualBox"},
      {"QEMU Standard PC (i440FX + PIIX, 1996) KVM", false, "QEMU"},  // table order decides
      {"Red Hat KVM", std::nullopt, "KVM"},
      {"Amazon EC2 t3.micro", false, "Amazon EC2"},
      {"Google Google Compute Engine", false, "Google Cloud"},
      {"LENOVO 20XW", true, "a virtual machine"},
      {"LENOVO 20XW", false, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"", true, "a virtual machine"},
      {"Xen\xff HVM domU", false, "Xen"},  // invalid bytes do not hide a needle
      {"VMWARE", false, "VMware"},         // ASCII case does not matter
  };
  for (const Case& c : cases) {
    FakeFacts facts;
    facts.model = c.model;
    facts.hypervisor = c.hypervisor;
    EXPECT_EQ(detect_virtual_machine(facts), c.expected) << c.model;
  }
}

TEST(RemoteAccess, AllUsersDistinctAndByteSorted) {
  FakeProcessTable table;
  table.add(10, "vncserver-x11", 0);  // another user's process counts too
  table.add(11, "screensharingd");
  table.add(12, "remoting_host");
  table.add(13, "remoting_me2me_host");
  table.add(14, "TeamViewer_Servi");
  table.add(15, "bash");
  table.add(16, "anydesk");
  table.add(FakeProcessTable::kOwnPid, "kestrova");
  // Six matching processes give five names, because remoting_host and remoting_me2me_host are the
  // same tool. In byte order capitals come before small letters, which puts macOS last.
  EXPECT_EQ(
      detect_remote_access(desktop::Snapshot(table)),
      (std::vector<std::string>{"AnyDesk", "Chrome Remote Desktop", "TeamViewer", "VNC", "macOS Screen Sharing"}));
}

TEST(RemoteAccess, NothingRunningOrEmptyTable) {
  FakeProcessTable table;
  EXPECT_TRUE(detect_remote_access(desktop::Snapshot(table)).empty());
  table.add(3, "srserver2");
  EXPECT_TRUE(detect_remote_access(desktop::Snapshot(table)).empty());
}

// By what root installed only: a process that merely calls itself orca is
// no screen reader; each tool named once.
TEST(AssistiveTools, TheToolsRunningByNameDistinctAndSorted) {
  FakeProcessTable table;
  table.add(20, "orca");
  // The reported name comes from this record and not from the process name. 21 and 22 carry the
  // same record and give one entry; 23 has none and gives nothing.
  table.set_assistive_tool(20, {"Orca", true});
  table.add(21, "onboard");
  table.set_assistive_tool(21, {"Onboard", true});
  table.add(22, "onboard");
  table.set_assistive_tool(22, {"Onboard", true});
  table.add(23, "orca");
  EXPECT_EQ(detect_assistive_tools(desktop::Snapshot(table)), (std::vector<std::string>{"Onboard", "Orca"}));
  FakeProcessTable none;
  none.add(23, "orca");
  EXPECT_TRUE(detect_assistive_tools(desktop::Snapshot(none)).empty());
}

struct FakeCounter : ports::DisplayCounter {
  Result<std::size_t> answer = std::size_t{1};
  Result<std::size_t> active_monitors() const override { return answer; }
};

TEST(Displays, NeverBelowOne) {
  // A missing counter, a count of zero and a failed count all become one, so a caller can rely on
  // at least one display. A larger count passes through unchanged.
  EXPECT_EQ(count_displays(nullptr), 1u);
  FakeCounter counter;
  counter.answer = std::size_t{0};
  EXPECT_EQ(count_displays(&counter), 1u);
  counter.answer = std::size_t{2};
  EXPECT_EQ(count_displays(&counter), 2u);
  counter.answer = error("no display");
  EXPECT_EQ(count_displays(&counter), 1u);
}

}  // namespace
}  // namespace kestrova::environment
