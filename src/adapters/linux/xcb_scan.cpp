#include "adapters/linux/xcb_scan.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>

namespace kestrova::linux_platform {
namespace {

// How long one wait on the connection's socket lasts before the reply is
// looked for again: another thread may have read it off the socket meanwhile.
constexpr std::chrono::milliseconds kSlice{5};

}  // namespace

ReplyWait wait_for_reply(xcb_connection_t* connection, unsigned int sequence,
                         std::chrono::steady_clock::time_point deadline, void** reply, xcb_generic_error_t** error) {
  *reply = nullptr;
  *error = nullptr;
  if (xcb_flush(connection) <= 0) return ReplyWait::Broken;
  const int fd = xcb_get_file_descriptor(connection);
  for (;;) {
    // Reads what the socket holds without blocking, then looks for the reply.
    if (xcb_poll_for_reply(connection, sequence, reply, error) == 1) {
      if (xcb_connection_has_error(connection) == 0) return ReplyWait::Answered;
      std::free(*reply);
      std::free(*error);
      *reply = nullptr;
      *error = nullptr;
      return ReplyWait::Broken;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ReplyWait::TimedOut;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd ready{fd, POLLIN, 0};
    (void)::poll(&ready, 1, static_cast<int>(std::min(left, kSlice).count()));
  }
}

XcbScan::XcbScan(const XcbSession& session, std::chrono::milliseconds budget)
    : session_(session), deadline_(std::chrono::steady_clock::now() + budget) {}

XcbScan::~XcbScan() {
  xcb_connection_t* c = session_.connection();
  for (unsigned int sequence : pending_) xcb_discard_reply(c, sequence);
}

void XcbScan::take(unsigned int sequence, void** reply, xcb_generic_error_t** error) {
  *reply = nullptr;
  *error = nullptr;
  // Past the deadline nothing more is waited for; the request stays noted
  // and its answer is discarded when the scan ends.
  if (out_of_time_) return;
  if (wait_for_reply(session_.connection(), sequence, deadline_, reply, error) == ReplyWait::Answered) {
    pending_.erase(sequence);
    return;
  }
  out_of_time_ = true;
}

bool XcbScan::settle(const std::vector<xcb_void_cookie_t>& cookies) {
  xcb_connection_t* c = session_.connection();
  for (xcb_void_cookie_t cookie : cookies) pending_.insert(cookie.sequence);
  // A request with a reply sent after them: once it is answered, the server
  // has taken (and answered for) every earlier one.
  const xcb_get_input_focus_cookie_t sync = sent(xcb_get_input_focus(c));
  if (!reply<xcb_get_input_focus_reply_t>(sync) && out_of_time_) return false;
  for (xcb_void_cookie_t cookie : cookies) {
    void* none = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (xcb_poll_for_reply(c, cookie.sequence, &none, &error) == 1) pending_.erase(cookie.sequence);
    std::free(none);
    std::free(error);
  }
  return true;
}

}  // namespace kestrova::linux_platform
