/*
 * Probes or signals a single process through kill(2), dropping any send error.
 */
#include "adapters/linux/proc_process_signals.h"

#include <signal.h>

namespace kestrova::linux_platform {

// Signal 0 delivers nothing; a process the caller may not signal also gives false.
bool ProcProcessSignals::is_alive(int32_t pid) const { return pid > 0 && ::kill(pid, 0) == 0; }

void ProcProcessSignals::terminate(int32_t pid) const {
  // A pid of 0 or below would address whole process groups.
  if (pid > 0) ::kill(pid, SIGTERM);
}

void ProcProcessSignals::kill(int32_t pid) const {
  if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace kestrova::linux_platform
