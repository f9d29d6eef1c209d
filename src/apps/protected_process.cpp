#include "apps/protected_process.h"

#include "catalogue/catalogue.h"

namespace kestrova::apps {

bool is_protected_process(const environment::ProcessTable& processes, int32_t pid) {
  if (pid <= 0) return false;
  const std::optional<std::string> program = processes.system_program_name(pid);
  return program && is_protected_app(*program);
}

}  // namespace kestrova::apps
