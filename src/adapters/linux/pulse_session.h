#pragma once
// One short connection to a PulseAudio server, driven by its own main loop on
// the calling thread and bounded by a deadline: a missing server fails at
// once, one that stops answering fails when the deadline passes. Everything
// it holds is released when it goes out of scope.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <string>

namespace kestrova::linux_platform {

class PulseSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects to SERVER (empty: the session's default server) without
  // starting one; connected() says whether it became ready in time.
  PulseSession(const std::string& server, Clock::time_point deadline);
  ~PulseSession();
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  bool connected() const { return connected_; }
  pa_context* context() { return context_; }

  // Runs the loop until OPERATION is done; false when the deadline passed or
  // the connection broke first. Takes the reference to OPERATION (null is
  // allowed and gives false).
  bool wait(pa_operation* operation);

 private:
  // One turn of the loop, waiting at most until the deadline.
  bool iterate();

  Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool connected_ = false;
};

}  // namespace kestrova::linux_platform
