#include "adapters/linux/dmi_system_facts.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "adapters/linux/proc_text.h"

namespace kestrova::linux_platform {
namespace {

// Firmware strings are short; a larger file is not one of them.
constexpr std::streamsize kMaxFieldBytes = 256;

std::string read_field(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text(static_cast<size_t>(kMaxFieldBytes), '\0');
  file.read(text.data(), kMaxFieldBytes);
  text.resize(static_cast<size_t>(file.gcount()));
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A whole non-negative number from a /proc/sys file: nothing when the file
// is missing or unreadable or holds anything else.
std::optional<long> read_setting(const std::string& path) {
  const std::string text = read_field(path);
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::stol(text);
}

}  // namespace

DmiSystemFacts::DmiSystemFacts(std::string sys_root, std::string proc_root)
    : sys_root_(std::move(sys_root)), proc_root_(std::move(proc_root)) {}

std::string DmiSystemFacts::machine_model() const {
  const std::string dir = sys_root_ + "/class/dmi/id/";
  const std::string vendor = read_field(dir + "sys_vendor");
  const std::string product = read_field(dir + "product_name");
  if (vendor.empty()) return product;
  if (product.empty()) return vendor;
  return vendor + " " + product;
}

std::optional<bool> DmiSystemFacts::hypervisor_present() const {
  std::ifstream cpuinfo(proc_root_ + "/cpuinfo");
  if (!cpuinfo) return std::nullopt;
  // Every processor repeats its flags; the first flags line answers.
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (std::optional<bool> has = cpuinfo_line_has_flag(line, "hypervisor")) return *has;
  }
  return false;
}

std::optional<int> DmiSystemFacts::ptrace_scope() const {
  const std::optional<long> scope = read_setting(proc_root_ + "/sys/kernel/yama/ptrace_scope");
  if (!scope || *scope > 3) return std::nullopt;
  return static_cast<int>(*scope);
}

std::optional<bool> DmiSystemFacts::user_namespaces_allowed() const {
  // A switch the kernel does not have forbids nothing; one it has that this
  // process cannot read leaves the answer open.
  bool unknown = false;
  const auto setting = [&](const std::string& path) -> std::optional<long> {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return std::nullopt;
    std::optional<long> value = read_setting(path);
    if (!value) unknown = true;
    return value;
  };
  // Debian's switch: 0 forbids them to ordinary users.
  const std::optional<long> clone = setting(proc_root_ + "/sys/kernel/unprivileged_userns_clone");
  if (clone && *clone == 0) return false;
  // Ubuntu's: 1 takes from them what a user could do in one (mount).
  const std::optional<long> restricted = setting(proc_root_ + "/sys/kernel/apparmor_restrict_unprivileged_userns");
  if (restricted && *restricted != 0) return false;
  const std::optional<long> most = read_setting(proc_root_ + "/sys/user/max_user_namespaces");
  if (most && *most == 0) return false;
  if (!most || unknown) return std::nullopt;
  return true;
}

}  // namespace kestrova::linux_platform
