#pragma once
// Bounds the time of a synchronous Secret Service call made on the main
// thread: a watch thread cancels the call's GCancellable once its time is up,
// so a hung or slow keyring daemon cannot freeze the window.

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kestrova::linux_platform {

class SecretCallDeadline {
 public:
  explicit SecretCallDeadline(std::chrono::milliseconds limit);
  ~SecretCallDeadline();
  SecretCallDeadline(const SecretCallDeadline&) = delete;
  SecretCallDeadline& operator=(const SecretCallDeadline&) = delete;

  std::chrono::milliseconds limit() const { return limit_; }

  // One call in flight: its cancellable is cancelled when the limit passes
  // before the Watch goes. One Watch at a time.
  class Watch {
   public:
    explicit Watch(SecretCallDeadline& deadline);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // True when the call was cancelled because its time ran out.
    bool expired() const { return g_cancellable_is_cancelled(cancellable_); }

   private:
    SecretCallDeadline& deadline_;
    GCancellable* cancellable_;
  };

 private:
  void arm(GCancellable* cancellable);
  void disarm();
  void run();

  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  GCancellable* armed_ = nullptr;  // a reference is held while armed
  std::chrono::steady_clock::time_point expires_at_{};
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kestrova::linux_platform
