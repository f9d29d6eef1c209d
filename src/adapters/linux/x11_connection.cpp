#include "adapters/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <mutex>

#include "adapters/linux/x11_error_guard.h"

namespace kestrova::linux_platform {
namespace {

// Properties longer than this (in 32-bit units) are cut; a client list of a
// million windows is not a desktop.
constexpr long kMaxPropertyLength = 1 << 20;

struct PropertyData {
  unsigned char* data = nullptr;
  ~PropertyData() {
    if (data != nullptr) XFree(data);
  }
};

}  // namespace

void X11DisplayCloser::operator()(Display* display) const {
  if (display != nullptr) XCloseDisplay(display);
}

X11Connection open_x11_connection() {
  static std::once_flag threads_ready;
  std::call_once(threads_ready, [] {
    XInitThreads();
    install_x11_error_handler();
  });
  return X11Connection(XOpenDisplay(nullptr));
}

std::optional<std::vector<unsigned long>> read_cardinal_list(Display* display, Window window, Atom property,
                                                             Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  PropertyData property_data;
  const int status = XGetWindowProperty(display, window, property, 0, kMaxPropertyLength, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &property_data.data);
  if (status != Success || actual_type != type || actual_format != 32 || property_data.data == nullptr) {
    return std::nullopt;
  }
  // Xlib hands 32-bit items over as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(property_data.data);
  return std::vector<unsigned long>(items, items + count);
}

std::optional<std::string> read_text_property(Display* display, Window window, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  PropertyData property_data;
  const int status = XGetWindowProperty(display, window, property, 0, kMaxPropertyLength, False, type, &actual_type,
                                        &actual_format, &count, &remaining, &property_data.data);
  if (status != Success || actual_type != type || actual_format != 8 || property_data.data == nullptr) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(property_data.data), count);
}

}  // namespace kestrova::linux_platform
