/*
 * Counts the monitors of the X display with one blocking RandR query, turning a missing display,
 * extension or reply into an error.
 */
#include "adapters/linux/randr_displays.h"

#include <xcb/randr.h>

#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {

Result<std::size_t> RandrDisplayCounter::active_monitors() const {
  // Holding the shared pointer keeps the session alive until the reply has been read.
  const std::shared_ptr<const XcbSession> session = x11_session();
  if (!session) return error("no X display");
  if (!session->has_randr_monitors()) return error("the X display has no RandR 1.5 or later");
  xcb_connection_t* c = session->connection();
  // The final 1 asks for active monitors only.
  ReplyPtr<xcb_randr_get_monitors_reply_t> monitors(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, session->root(), 1), nullptr));
  if (!monitors) return error("the monitor query failed");
  return static_cast<std::size_t>(xcb_randr_get_monitors_monitors_length(monitors.get()));
}

}  // namespace kestrova::linux_platform
