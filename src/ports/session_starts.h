#pragma once
// What the desktop session itself started, from a definition only the
// administrator can write: the one fact that makes a program a part of the
// desktop rather than something the user runs. The user can run any system
// program (a debugger running a script, a dialog showing notes, `sleep`
// after an exec that kept a connection); what they cannot do is make the
// session's service manager or its message bus start a program from a file
// only root may change and name that very process as the one it started.
// Implementations answer from the live session and may be called from
// several threads at once.

#include <optional>
#include <string>

#include "ports/compositor_clients.h"

namespace kestrova::ports {

class SessionStarts {
 public:
  virtual ~SessionStarts() = default;

  // The root-owned definition the session started PROCESS from, named for
  // a reader ("unit dconf.service", "D-Bus service org.gnome.Foo"), when
  // the session's service manager or bus names PROCESS as the very process
  // it started from it and its program file is the one the definition
  // names; nothing otherwise, or when it cannot be told. PROGRAM_FILE is
  // the file name of the program the system vouches PROCESS runs.
  virtual std::optional<std::string> definition_of(const ProcessIdentity& process,
                                                   const std::string& program_file) const = 0;
};

}  // namespace kestrova::ports
