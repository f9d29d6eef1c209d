#include "adapters/gtk/web_process_guard.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kestrova::gtk {
namespace {

constexpr const char* kGuardFile = "libkestrova-web-process-guard.so";

// The folder holding the extension for this program file: an installed
// program's own (never the build folder's, which the user of an installed
// copy could create), else the build folder's.
std::string extensions_folder() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) {
    const std::string program(path, static_cast<std::size_t>(n));
    const std::string folder = program.substr(0, program.rfind('/'));
    if (folder.ends_with("/bin")) return folder.substr(0, folder.size() - 4) + "/lib/kestrova/web-extensions";
  }
  return KESTROVA_BUILD_WEB_EXTENSIONS_DIR;
}

}  // namespace

void guard_web_processes(WebKitWebContext* context) {
  const std::string folder = extensions_folder();
  struct stat info {};
  if (::stat((folder + "/" + kGuardFile).c_str(), &info) != 0) {
    std::fprintf(stderr, "kestrova: %s/%s is missing: the web processes can be traced\n", folder.c_str(), kGuardFile);
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace kestrova::gtk
