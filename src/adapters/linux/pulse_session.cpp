/*
 * Connects to a PulseAudio server and runs its operations by turning the main loop by hand. The
 * constructor and wait() both check a state, then call iterate() for one more turn, until the
 * state settles or the shared deadline passes. Callbacks therefore run on the calling thread,
 * inside those two.
 */
#include "adapters/linux/pulse_session.h"

namespace kestrova::linux_platform {

PulseSession::PulseSession(const std::string& server, Clock::time_point deadline) : deadline_(deadline) {
  loop_ = pa_mainloop_new();
  if (!loop_) return;
  context_ = pa_context_new(pa_mainloop_get_api(loop_), "kestrova");
  if (!context_) return;
  if (pa_context_connect(context_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return;
  }
  while (true) {
    pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) {
      connected_ = true;
      return;
    }
    if (!PA_CONTEXT_IS_GOOD(state) || !iterate()) return;
  }
}

PulseSession::~PulseSession() {
  if (context_) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  // The context uses the loop's API, so the loop is freed last.
  if (loop_) pa_mainloop_free(loop_);
}

bool PulseSession::iterate() {
  auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
  if (remaining.count() <= 0) return false;
  if (pa_mainloop_prepare(loop_, static_cast<int>(remaining.count())) < 0) return false;
  if (pa_mainloop_poll(loop_) < 0) return false;
  return pa_mainloop_dispatch(loop_) >= 0;
}

bool PulseSession::wait(pa_operation* operation) {
  if (!operation) return false;
  bool done = false;
  while (true) {
    if (pa_operation_get_state(operation) != PA_OPERATION_RUNNING) {
      done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
      break;
    }
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) || !iterate()) {
      // Cancelling keeps the callback from running later, when the caller's locals it writes to
      // may be gone.
      pa_operation_cancel(operation);
      break;
    }
  }
  pa_operation_unref(operation);
  return done;
}

}  // namespace kestrova::linux_platform
