#pragma once
// The main-thread queue on the GLib default main context.

#include <atomic>
#include <thread>

#include "ports/webview/main_thread.h"

namespace kestrova::gtk {

class GtkMainThread final : public webview::MainThread {
 public:
  // Must be constructed on the thread that runs the main loop.
  GtkMainThread() : main_id_(std::this_thread::get_id()) {}

  bool is_main_thread() const override { return std::this_thread::get_id() == main_id_; }
  // Always deferred (also from the main thread), at default priority.
  bool post(std::function<void()> job) override;
  // A timeout on the default main context, at default priority.
  bool post_after(std::chrono::milliseconds delay, std::function<void()> job) override;
  // After the main loop has ended nothing more is queued.
  void stop() { running_.store(false); }

 private:
  std::thread::id main_id_;
  std::atomic<bool> running_{true};
};

}  // namespace kestrova::gtk
