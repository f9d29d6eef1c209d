#include "adapters/linux/x11_error_guard.h"

#include <atomic>
#include <mutex>

namespace kestrova::linux_platform {
namespace {

thread_local Display* t_trapped_display = nullptr;
thread_local int t_last_error = 0;

std::atomic<XErrorHandler> g_previous_handler{nullptr};

int non_fatal_error_handler(Display* display, XErrorEvent* event) {
  if (display != nullptr && display == t_trapped_display) {
    t_last_error = event->error_code;
    return 0;
  }
  if (XErrorHandler previous = g_previous_handler.load()) return previous(display, event);
  return 0;
}

}  // namespace

void install_x11_error_handler() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  // Setting a null handler restores Xlib's default and returns what was there;
  // setting ours then returns the default's address, so the two can be told
  // apart and the default (which exits) is never forwarded to.
  XErrorHandler current = XSetErrorHandler(nullptr);
  XErrorHandler xlib_default = XSetErrorHandler(non_fatal_error_handler);
  if (current != non_fatal_error_handler) {
    g_previous_handler.store(current == xlib_default ? nullptr : current);
  }
}

X11ErrorTrap::X11ErrorTrap(Display* display) : previous_display_(t_trapped_display), previous_error_(t_last_error) {
  static std::once_flag installed;
  std::call_once(installed, install_x11_error_handler);
  t_trapped_display = display;
  t_last_error = 0;
}

X11ErrorTrap::~X11ErrorTrap() {
  t_trapped_display = previous_display_;
  t_last_error = previous_error_;
}

int X11ErrorTrap::last_error() const { return t_last_error; }

void X11ErrorTrap::reset() { t_last_error = 0; }

}  // namespace kestrova::linux_platform
