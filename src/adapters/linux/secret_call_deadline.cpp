/*
 * Runs one watch thread that serves one call after another. A Watch arms it with a new cancellable
 * and disarms it when it goes; the thread sleeps until something is armed, then until the expiry
 * time. The mutex guards the armed cancellable, its expiry and the stop flag, and each change to
 * them is followed by a notify.
 */
#include "adapters/linux/secret_call_deadline.h"

namespace kestrova::linux_platform {

SecretCallDeadline::SecretCallDeadline(std::chrono::milliseconds limit) : limit_(limit) {}

SecretCallDeadline::~SecretCallDeadline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (armed_ != nullptr) g_object_unref(armed_);
}

void SecretCallDeadline::arm(GCancellable* cancellable) {
  {
    std::lock_guard lock(mutex_);
    // The thread starts with the first call and is reused afterwards.
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    armed_ = G_CANCELLABLE(g_object_ref(cancellable));
    expires_at_ = std::chrono::steady_clock::now() + limit_;
  }
  changed_.notify_all();
}

void SecretCallDeadline::disarm() {
  GCancellable* released = nullptr;
  {
    std::lock_guard lock(mutex_);
    released = armed_;
    armed_ = nullptr;
  }
  changed_.notify_all();
  if (released != nullptr) g_object_unref(released);
}

void SecretCallDeadline::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (armed_ == nullptr) {
      changed_.wait(lock);
      continue;
    }
    if (std::chrono::steady_clock::now() >= expires_at_) {
      // Cancelling wakes the waiting call; its handlers only post work to the
      // call's own context, so holding the lock here is safe.
      g_cancellable_cancel(armed_);
      g_object_unref(armed_);
      // Clearing this leaves disarm() nothing to release, so the reference is dropped once.
      armed_ = nullptr;
      continue;
    }
    // An early wake-up is harmless, as the loop checks the state and the clock again.
    changed_.wait_until(lock, expires_at_);
  }
}

SecretCallDeadline::Watch::Watch(SecretCallDeadline& deadline)
    : deadline_(deadline), cancellable_(g_cancellable_new()) {
  deadline_.arm(cancellable_);
}

SecretCallDeadline::Watch::~Watch() {
  deadline_.disarm();
  g_object_unref(cancellable_);
}

}  // namespace kestrova::linux_platform
