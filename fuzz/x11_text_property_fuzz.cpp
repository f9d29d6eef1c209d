// Fuzz target for the readers of X11 properties any client can set on its
// windows: text (names, WM_CLASS), and lists of numbers (a pid, an opacity,
// the window manager's client list), as the server hands them over in a
// GetProperty reply.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "adapters/linux/xcb_session.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrova::linux_platform;
  if (size < 2) return 0;
  // The first byte picks the format (8, 16 or 32 bits) and the type; the
  // rest is the value, whose length the reply states as the server does.
  const uint8_t format = static_cast<uint8_t>(8u << (data[0] % 3));
  const xcb_atom_t type = data[1] % 2 ? XCB_ATOM_STRING : XCB_ATOM_CARDINAL;
  const std::size_t unit = format / 8u;
  const std::size_t value_bytes = (size - 2) / unit * unit;
  std::vector<uint8_t> reply_bytes(sizeof(xcb_get_property_reply_t) + value_bytes + 4);
  xcb_get_property_reply_t reply{};
  reply.response_type = 1;
  reply.format = format;
  reply.type = type;
  reply.value_len = static_cast<uint32_t>(value_bytes / unit);
  reply.length = static_cast<uint32_t>((value_bytes + 3) / 4);
  std::memcpy(reply_bytes.data(), &reply, sizeof reply);
  std::memcpy(reply_bytes.data() + sizeof reply, data + 2, value_bytes);
  const auto* view = reinterpret_cast<const xcb_get_property_reply_t*>(reply_bytes.data());
  if (const auto text = text_property(view, XCB_ATOM_STRING)) {
    if (text->size() != value_bytes) fail("text of another length than the value");
    const WindowClass parsed = parse_window_class(*text);
    if (parsed.instance.size() + parsed.name.size() > text->size()) fail("WM_CLASS longer than its text");
  }
  if (const auto numbers = cardinal_list(view, XCB_ATOM_CARDINAL)) {
    if (numbers->size() * 4 != value_bytes) fail("numbers of another count than the value");
  }
  return 0;
}
