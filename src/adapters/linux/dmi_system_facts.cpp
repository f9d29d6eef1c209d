#include "adapters/linux/dmi_system_facts.h"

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

}  // namespace kestrova::linux_platform
