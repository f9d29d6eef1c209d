/*
 * Derives what the website is told about the machine: virtual machine, assistive tools, remote
 * access and number of displays. Each function is independent and keeps no state, working from a
 * port or a snapshot passed in. The two tool lists come back sorted and without duplicates, so
 * their order does not depend on process order.
 */
#include "environment/detections.h"

#include <algorithm>
#include <array>
#include <limits>

#include "base/text.h"
#include "catalogue/catalogue.h"
#include "desktop/screen_casts.h"

namespace kestrova::environment {
namespace {

struct VmSignature {
  std::string_view needle;  // lowercase, searched inside the lowercased model
  std::string_view name;    // shown to the website
};

// The first match wins, so order matters: a model containing both "qemu" and "kvm" is reported as
// QEMU. Needles must be lowercase or they can never match.
constexpr std::array kVmSignatures = {
    VmSignature{"vmware", "VMware"},
    VmSignature{"virtualbox", "VirtualBox"},
    VmSignature{"innotek", "VirtualBox"},
    VmSignature{"qemu", "QEMU"},
    VmSignature{"kvm", "KVM"},
    VmSignature{"xen", "Xen"},
    VmSignature{"parallels", "Parallels"},
    VmSignature{"bochs", "Bochs"},
    VmSignature{"bhyve", "bhyve"},
    VmSignature{"amazon ec2", "Amazon EC2"},
    VmSignature{"google compute engine", "Google Cloud"},
    VmSignature{"openstack", "OpenStack"},
};
static_assert(kVmSignatures.size() == 12);

}  // namespace

std::optional<std::string> detect_virtual_machine(const ports::SystemFacts& facts) {
  const std::string model = text::ascii_lower(text::to_valid_utf8(facts.machine_model()));
  for (const VmSignature& signature : kVmSignatures) {
    if (model.find(signature.needle) != std::string::npos) return std::string(signature.name);
  }
  // Reached only when no signature matched. An unknown hypervisor state counts as absent.
  if (facts.hypervisor_present().value_or(false)) return std::string(kGenericVirtualMachine);
  return std::nullopt;
}

std::vector<std::string> detect_assistive_tools(const desktop::Snapshot& snapshot) {
  std::vector<std::string> tools;
  for (const int32_t pid : snapshot.process_ids()) {
    if (pid == snapshot.own_pid()) continue;
    if (std::optional<ports::AssistiveTool> tool = snapshot.assistive_tool(pid)) tools.push_back(std::move(tool->name));
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first.
  std::sort(tools.begin(), tools.end());
  tools.erase(std::unique(tools.begin(), tools.end()), tools.end());
  return tools;
}

std::vector<std::string> detect_remote_access(const desktop::Snapshot& snapshot) {
  std::vector<std::string> tools;
  for (const desktop::ProcessEntry& entry : desktop::list_processes(snapshot)) {
    for (std::string_view name : catalogue::match_remote_access_tool(entry.name)) {
      // Several processes can belong to one tool; checking before adding keeps the names unique,
      // so the final sort needs no second pass.
      if (std::find(tools.begin(), tools.end(), name) == tools.end()) tools.emplace_back(name);
    }
  }
  // The desktop's own remote-desktop service captures the screen only for a
  // connected client.
  const std::vector<desktop::ScreenCapture> captures = desktop::screen_captures(snapshot);
  // The cast owners are fetched only when there is a capture to judge.
  if (!captures.empty()) {
    const desktop::CastOwners owners = desktop::cast_owners(snapshot);
    for (const desktop::ScreenCapture& capture : captures) {
      desktop::CaptureJudgement judged = desktop::judge_capture(capture, owners);
      if (judged.by != desktop::Capturer::RemoteDesktop) continue;
      if (std::find(tools.begin(), tools.end(), judged.remote_access) == tools.end()) {
        tools.push_back(std::move(judged.remote_access));
      }
    }
  }
  std::sort(tools.begin(), tools.end());
  return tools;
}

// No counter means one display, while a counter that fails gives nothing, so callers can tell a
// failed reading from a real count.
std::optional<uint32_t> read_display_count(const ports::DisplayCounter* counter) {
  if (counter == nullptr) return 1;
  const Result<std::size_t> monitors = counter->active_monitors();
  if (!monitors) return std::nullopt;
  // Capped before narrowing: 4294967296 would otherwise become 0 in 32 bits. The line below then
  // raises a reported 0 to 1.
  const std::size_t capped = std::min<std::size_t>(*monitors, std::numeric_limits<uint32_t>::max());
  return std::max<uint32_t>(1, static_cast<uint32_t>(capped));
}

// Folds a failed reading into 1; use read_display_count() where that difference matters.
uint32_t count_displays(const ports::DisplayCounter* counter) { return read_display_count(counter).value_or(1); }

}  // namespace kestrova::environment
