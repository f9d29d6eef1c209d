#pragma once
// Process signals with kill(2). Ids of 0 or below are refused: for kill they
// mean whole process groups or every process the user may signal.

#include "ports/process_signals.h"

namespace kestrova::linux_platform {

class ProcProcessSignals final : public ports::ProcessSignals {
 public:
  bool is_alive(int32_t pid) const override;
  void terminate(int32_t pid) const override;
  void kill(int32_t pid) const override;
};

}  // namespace kestrova::linux_platform
