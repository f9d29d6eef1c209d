// A web process extension, loaded by every web process of the application
// as it starts (webkit_web_context_set_web_extensions_directory): the web
// process holds the page, its scripts and what it sends the bridge, and
// WebKit starts it as an ordinary program of the user's, which the user's
// debugger may attach to and write code into. The extension makes the
// process non-dumpable, so no debugger of the user's attaches from then on,
// and ends it when one attached before (in the moments between its start and
// this call). WebKit then reports the web process gone, as after a crash.

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The tracer's pid from /proc/self/status; -1 when it cannot be read.
long tracer_pid() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[8192];
  std::size_t filled = 0;
  while (filled + 1 < sizeof text) {
    const ssize_t n = ::read(fd, text + filled, sizeof text - 1 - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view status(text, filled);
  const std::size_t at = status.find("\nTracerPid:");
  if (at == std::string_view::npos) return -1;
  return std::strtol(text + at + std::strlen("\nTracerPid:"), nullptr, 10);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || tracer_pid() != 0) ::_exit(1);
}
