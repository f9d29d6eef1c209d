#pragma once
// One look at the X display with a deadline. Any client can stop the server
// from answering anyone else (a server grab), for as long as it likes; a
// watch that waited for replies without a limit would stop with it. A scan
// waits for each reply only until its deadline, polling the connection in
// short slices (other threads share the connection and may read the reply
// for us), and once the deadline has passed every later wait gives up at
// once. Whatever was asked and not read when the scan ends (out of time, or
// stopped early) is discarded, so the shared connection keeps no stale
// replies.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "adapters/linux/xcb_session.h"

namespace kestrova::linux_platform {

// How long one scan of the windows may wait for the display, in all.
inline constexpr std::chrono::milliseconds kScanDeadline{400};

enum class ReplyWait {
  Answered,  // a reply or an error came
  TimedOut,
  Broken,  // the connection has failed
};

// Waits for the reply (or error) to request SEQUENCE until DEADLINE. On
// Answered, *REPLY holds the reply (null for an error or a request without
// reply) and *ERROR the error; both are the caller's to free.
ReplyWait wait_for_reply(xcb_connection_t* connection, unsigned int sequence,
                         std::chrono::steady_clock::time_point deadline, void** reply, xcb_generic_error_t** error);

class XcbScan {
 public:
  explicit XcbScan(const XcbSession& session, std::chrono::milliseconds budget = kScanDeadline);
  ~XcbScan();
  XcbScan(const XcbScan&) = delete;
  XcbScan& operator=(const XcbScan&) = delete;

  const XcbSession& session() const { return session_; }
  xcb_connection_t* connection() const { return session_.connection(); }

  // Notes a request sent for this scan; returns COOKIE. Requests whose
  // replies are read through this scan must be noted.
  template <typename Cookie>
  Cookie sent(Cookie cookie) {
    pending_.insert(cookie.sequence);
    return cookie;
  }

  // The reply to COOKIE, waited for until the deadline. Null when the request
  // failed (with its error in *ERROR when ERROR is given, else freed) or no
  // answer came in time (then out_of_time()).
  template <typename Reply, typename Cookie>
  ReplyPtr<Reply> reply(Cookie cookie, xcb_generic_error_t** error = nullptr) {
    void* raw = nullptr;
    xcb_generic_error_t* failure = nullptr;
    take(cookie.sequence, &raw, &failure);
    if (error != nullptr) {
      *error = failure;
    } else {
      std::free(failure);
    }
    return ReplyPtr<Reply>(static_cast<Reply*>(raw));
  }

  // Waits until the server has taken the checked requests COOKIES (their
  // errors are dropped). False when it did not within the deadline.
  bool settle(const std::vector<xcb_void_cookie_t>& cookies);

  // True once a wait ran out of time or the connection failed: the display
  // did not answer and the scan should end.
  bool out_of_time() const { return out_of_time_; }

 private:
  void take(unsigned int sequence, void** reply, xcb_generic_error_t** error);

  const XcbSession& session_;
  std::chrono::steady_clock::time_point deadline_;
  std::unordered_set<unsigned int> pending_;
  bool out_of_time_ = false;
};

}  // namespace kestrova::linux_platform
