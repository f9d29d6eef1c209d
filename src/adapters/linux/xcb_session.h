#pragma once
// One XCB connection to the display named by DISPLAY, held for the life of
// the process and shared by the window scans: XCB connections may be used
// from several threads at once, and each request carries its own reply or
// error, so no process-wide error handler is involved. A connection that has
// failed (the server went away, say) is replaced on the next use; whoever
// still holds the old one keeps it alive until done.
//
// Scans send every request of one step before reading any reply: one round
// trip per step instead of one per window and property; their replies are
// waited for with a deadline (XcbScan), never without one.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::linux_platform {

enum class XAtom : std::size_t {
  WmState,
  WmClass,
  WmClientMachine,
  NetClientList,
  NetWmPid,
  NetWmWindowType,
  NetWmWindowTypeNormal,
  NetWmWindowTypeDesktop,
  NetWmState,
  NetWmStateSkipTaskbar,
  NetWmStateBelow,
  NetWmWindowOpacity,
  NetCloseWindow,
  NetSupported,
  WmProtocols,
  WmDeleteWindow,
  WmClientLeader,
  GtkApplicationId,
  Utf8String,
  Count,
};

// How much of a property a scan reads, in 32-bit units: what any client can
// make as long as it likes (names, lists) is cut, so a few windows with huge
// properties cannot slow a scan down.
inline constexpr uint32_t kTextLength = 1024;        // names and other text: 4 KiB
inline constexpr uint32_t kAtomListLength = 64;      // window types and states
inline constexpr uint32_t kCardinalLength = 4;       // a pid, an opacity, WM_STATE
inline constexpr uint32_t kClientListLength = 4096;  // the window manager's client list
inline constexpr uint32_t kSupportedLength = 1024;   // what the window manager supports

class XcbSession {
 public:
  // Learns what the scans need of the display, waiting for it until
  // DEADLINE; ready() tells whether it answered.
  XcbSession(xcb_connection_t* connection, int screen, std::chrono::steady_clock::time_point deadline);
  ~XcbSession();
  XcbSession(const XcbSession&) = delete;
  XcbSession& operator=(const XcbSession&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  int screen() const { return screen_; }
  xcb_atom_t atom(XAtom which) const { return atoms_[static_cast<std::size_t>(which)]; }
  // _NET_WM_CM_S<screen>: owned by the compositing manager of the screen.
  xcb_atom_t compositing_selection() const { return compositing_selection_; }
  bool has_xres() const { return xres_; }
  // RandR 1.5 or later (monitors).
  bool has_randr_monitors() const { return randr_monitors_; }
  // The bits of a resource id that name its client: ANDed with a window id,
  // they give the client's resource base.
  uint32_t client_bits() const { return client_bits_; }
  bool failed() const { return xcb_connection_has_error(connection_) != 0; }
  bool ready() const { return ready_; }

 private:
  xcb_connection_t* connection_;
  int screen_ = 0;
  xcb_window_t root_ = 0;
  std::array<xcb_atom_t, static_cast<std::size_t>(XAtom::Count)> atoms_{};
  xcb_atom_t compositing_selection_ = XCB_ATOM_NONE;
  bool ready_ = false;
  bool xres_ = false;
  bool randr_monitors_ = false;
  uint32_t client_bits_ = 0;
};

// The held session, opened on first use and again after a failure; null
// when there is no display to connect to, or when it did not answer in time
// (then *NO_ANSWER is set, when given).
std::shared_ptr<const XcbSession> x11_session(bool* no_answer = nullptr);

template <typename Reply>
struct FreeReply {
  void operator()(Reply* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

// Reads of a property reply: nothing when the property is absent, has
// another type or format, or the request failed (the window is gone).
std::optional<std::vector<uint32_t>> cardinal_list(const xcb_get_property_reply_t* reply, xcb_atom_t type);
std::optional<std::string> text_property(const xcb_get_property_reply_t* reply, xcb_atom_t type);

// WM_CLASS as a window sets it: the instance name, a NUL, the class name
// (then a NUL); either may be missing or empty.
struct WindowClass {
  std::string instance;
  std::string name;
};
WindowClass parse_window_class(std::string_view text);

class XcbScan;

// Asks for PROPERTY of WINDOW, of TYPE, its first LENGTH 32-bit units (one of
// the lengths above), as a request of SCAN.
xcb_get_property_cookie_t request_property(XcbScan& scan, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                           uint32_t length);

// The pid of every local client, keyed by its resource base, from the X
// Resource extension.
class ClientPids {
 public:
  // Sends the request; read() takes the reply.
  explicit ClientPids(XcbScan& scan);
  void read();
  // 0 when the window's client is remote or unknown.
  int32_t pid_of(xcb_window_t window) const;
  // Whether the server answered read().
  bool answered() const { return answered_; }
  // Every local client's pid, each once, ascending; not the server's own.
  std::vector<int32_t> all() const;

 private:
  XcbScan& scan_;
  std::optional<xcb_res_query_client_ids_cookie_t> cookie_;
  std::vector<std::pair<uint32_t, int32_t>> pids_;  // by resource base
  bool answered_ = false;
};

}  // namespace kestrova::linux_platform
