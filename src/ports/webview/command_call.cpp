#include "ports/webview/command_call.h"

namespace kestrova {

std::string not_a_command_error(std::string_view name) { return "command " + std::string(name) + " not found"; }

std::string permission_error(std::string_view name) {
  return "command " + std::string(name) + " is not allowed for this page";
}

}  // namespace kestrova
