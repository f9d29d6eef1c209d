#pragma once
// Signals sent to processes when closing applications. Results are not
// reported: the next listing shows what happened.

#include <cstdint>

namespace kestrova::ports {

class ProcessSignals {
 public:
  virtual ~ProcessSignals() = default;

  // True while PID exists (a probe without effect).
  virtual bool is_alive(int32_t pid) const = 0;
  // Asks PID to end (SIGTERM).
  virtual void terminate(int32_t pid) const = 0;
  // Ends PID at once (SIGKILL).
  virtual void kill(int32_t pid) const = 0;
};

}  // namespace kestrova::ports
