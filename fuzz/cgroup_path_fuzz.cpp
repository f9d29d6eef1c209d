// Fuzz target for the readers of control-group paths: the line of
// /proc/PID/cgroup (whose path below the user's own unit the user names), the
// units on such a path, an application unit's name with the service
// manager's escapes, and the mount table that tells where the hierarchy is.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "adapters/linux/proc_cgroups.h"
#include "running_apps/app_unit_name.h"

namespace {

using namespace kestrova;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

void check_unit(const std::optional<running_apps::CgroupUnit>& unit, std::string_view path) {
  if (!unit) return;
  if (!path.starts_with(unit->path)) fail("a unit's path is not a prefix of the path");
  if (!unit->path.ends_with(unit->name)) fail("a unit's path does not end in its name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_unit(running_apps::unit_of_cgroup(input), input);
  check_unit(running_apps::application_unit_of_cgroup(input), input);
  for (const running_apps::AppUnitReading& reading : running_apps::read_app_unit_name(input)) {
    if (reading.app_id.empty()) fail("a reading without an application id");
  }
  if (const auto text = running_apps::unescape_unit_text(input)) {
    // No escape gives a slash or a control character: any in the text were
    // there before.
    const auto forbidden = [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; };
    if (std::count_if(text->begin(), text->end(), forbidden) > std::count_if(input.begin(), input.end(), forbidden)) {
      fail("an escape gave a slash or a control character");
    }
  }
  (void)linux_platform::service_manager_cgroup(input);
  // The cgroup line and the mount table, split at the first NUL.
  const std::size_t split = input.find('\0');
  if (split != std::string_view::npos) {
    (void)linux_platform::find_cgroup_mount(input.substr(0, split), input.substr(split + 1));
  }
  return 0;
}
