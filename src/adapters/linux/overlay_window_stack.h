#pragma once
// The windows on the X11 screen, front to back, for the overlay check of the
// environment watch. Top-level windows come from the root window's children
// (the only place override-redirect windows show up); a window manager's
// frame stands for the client inside it. Owners come from the X server's
// record of the connection (XRes), else from _NET_WM_PID. A walk goes level by
// level (the root's children, the frames' insides, the clients' properties),
// each level's requests all sent before its replies are read, and waits for
// the display no longer than kScanDeadline in all.
//
// Any client may put a window of its own inside another client's window
// (reparent it there): it is then drawn over that window, yet is no
// top-level window. Inside the main window and its frame, such windows of
// other clients are visited as windows in front of the main window.
//
// _NET_WM_WINDOW_OPACITY is a request to a compositing manager; without one
// (no owner of _NET_WM_CM_S<screen>) the window is drawn opaque, and is
// visited as opaque.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "ports/window_stack.h"

namespace kestrova::linux_platform {

class OverlayWindowStack final : public ports::WindowStack {
 public:
  OverlayWindowStack();
  ~OverlayWindowStack() override;
  OverlayWindowStack(const OverlayWindowStack&) = delete;
  OverlayWindowStack& operator=(const OverlayWindowStack&) = delete;

  // The X window id of the application's main window (its client window or
  // its frame), so it is known even when its owner cannot be told; 0: none.
  void set_main_window(unsigned long window_id);

  // Uses the held display connection; one walk at a time, so the buffers of
  // one walk serve the next.
  ports::WindowScan visit_front_to_back(const std::function<bool(const ports::StackWindow&)>& visit) const override;

  // Makes WINDOW transient for BELOW (a window manager stacks a transient
  // window above the one it is for, in that window's layer) and raises it.
  // A window that already names the window it is for is only raised.
  bool keep_above(uint64_t window, uint64_t below) const override;
  // Takes WM_TRANSIENT_FOR off every window keep_above put it on.
  void release_kept_above() const override;

 private:
  struct Scratch;
  mutable std::mutex mutex_;
  mutable std::unique_ptr<Scratch> scratch_;
  std::atomic<unsigned long> main_window_{0};
  mutable std::vector<uint32_t> kept_above_;  // guarded by mutex_
};

}  // namespace kestrova::linux_platform
