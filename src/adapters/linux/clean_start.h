#pragma once
// The application's own process, kept out of the user's reach.
//
// Before any library's initialiser runs (an entry in the program's
// .preinit_array, which the dynamic loader calls before the constructors of
// every library it loaded, a preloaded one included), the process looks at
// its environment. Every variable the allowlist of environment_allowlist.h
// does not keep is taken out: where only libraries read it, out of the
// environment as it stands (none has read it yet); where the dynamic loader
// or the C library has already acted on it (LD_PRELOAD and the loader's
// other variables, the C library's tunables), by starting the program file
// again (/proc/self/exe, same arguments) with the kept ones only. So no
// inspector server, GTK inspector, preloaded library, module or theme named
// there is ever loaded. A second start is told what was dropped (names
// only) and does not start again: an environment still not clean then is
// refused. Then the process makes itself non-dumpable (the
// user's debugger cannot attach, its /proc files are root's) and refuses to
// run under a tracer that attached before that.
//
// Left to the loader before any code of ours runs: an auditing library
// (LD_AUDIT) and a preloaded library's IFUNC resolvers run while libraries
// are loaded and relocated. They run once, in a process the restart then
// replaces; a user who writes such code could as well run a changed copy of
// the program.

#include "base/result.h"

namespace kestrova::linux_platform {

// Defined by the composition root: whether this program is a test build,
// which keeps its KESTROVA_TEST_* settings.
extern const bool kCleanStartKeepsTestSettings;

// The first call of main: logs once (one line on stderr) which variables the
// start dropped, and checks the process's own code (below). An error means
// the application must not go on.
Status finish_clean_start();

// Every file mapped executable into this process, its own program file
// aside, passes the program-file rule (system_program.h): an error names the
// first that does not. The program file itself is whatever the user started
// (a development build runs from the build folder); the user could run a
// changed copy of it anyway.
Status check_own_code();

// check_own_code once GTK has opened its display and loaded what the user's
// settings name (settings.ini's gtk-modules, say); ends the process with the
// reason when foreign code runs in it.
void end_if_foreign_code();

}  // namespace kestrova::linux_platform
