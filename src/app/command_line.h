#pragma once
// The program's own command line, answered before any toolkit starts: help
// and version need no display, and an option the program does not know is
// refused before a window opens. Links, and the arguments after "--", are
// left for the application, which hands them to a running instance when
// there is one.

#include <optional>
#include <span>
#include <string>

namespace kestrova::app {

// What the command line asks for when the application is not to start.
struct CommandLineAnswer {
  int exit_status = 0;
  std::string output;  // for standard output
  std::string error;   // for standard error
};

// ARGS as main() got them, program name first. Nothing: start the
// application with the arguments unchanged.
std::optional<CommandLineAnswer> answer_command_line(std::span<char* const> args);

}  // namespace kestrova::app
