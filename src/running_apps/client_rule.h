#pragma once
// Which programs on the desktop are the user's applications, judged from
// facts about one process. Every clause that keeps a program off the list
// rests on something the user cannot write or choose: the process being this
// application or started by it, the program file the system vouches for, a
// desktop entry in a system folder. Everything the program or the user picks
// (its name, its arguments, its unit's name, the user's own desktop entries)
// may only name a program, never hide one.
//
// Used for the compositor's clients on Wayland and for the processes of
// application units alike.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::running_apps {

// What is known of one process.
struct ProcessFacts {
  int32_t pid = 0;
  // The kernel's short name, raw bytes; the process picks it.
  std::string process_name;
  // The file name of the program file when the system vouches for it (root
  // owns it and its folders; for a python or perl process, the script it
  // runs, and nothing for inline code or a script of the user's).
  std::optional<std::string> system_program_name;
  // The name a desktop entry in a system applications folder, shown to the
  // user (not NoDisplay, not Hidden), gives that trusted program file.
  std::optional<std::string> system_entry_name;
  // A name one of the user's own desktop entries gives the program or its
  // unit, whatever that entry says about showing it.
  std::optional<std::string> user_entry_name;
  // This application, or a process it started.
  bool ours = false;
  // Assistive software the catalogue protects, told by the trusted file.
  bool protected_program = false;
  // The compositor itself (the holder of its listening socket).
  bool compositor = false;
  // The session started this very process from a definition only root can
  // write (a unit of the service manager, a D-Bus service file), or it is
  // one of the compositor's own helpers (Xwayland): a part of the desktop
  // when its program file is trusted too.
  bool session_part = false;
};

// Whether PROCESS is a part of the desktop itself (portals, settings daemons,
// panels, input methods): the session started it (session_part) and it runs
// a trusted program file (not an interpreter, loader, emulator or debugger,
// which run whatever the user hands them) that no shown system entry names.
// The one place that says what a part is: listing and the overlay check both
// ask it.
bool is_part_of_desktop(const ProcessFacts& process);

// Whether PROCESS is the desktop's or this application's (clauses 1 to 4
// below keep it off the list): this application and the processes it
// started, protected software, the compositor, a part of the desktop.
bool is_desktop_process(const ProcessFacts& process);

// The name PROCESS is listed under, or nothing when it is no application of
// the user's:
//  1. this application and the processes it started: never;
//  2. protected (assistive) software: never;
//  3. the compositor: never;
//  4. a trusted program file (not an interpreter, loader, emulator or
//     debugger, which run whatever the user hands them): under the name a
//     shown system entry gives it; with no such entry, never when the
//     session started it (a part of the desktop), else as in 5: a system
//     program the user runs is theirs, whatever file it is;
//  5. anything else: under the name the user's own entry gives it, else its
//     process name (as valid UTF-8; "App <pid>" when empty).
std::optional<std::string> listed_name(const ProcessFacts& process);

// True for a program file that runs code or programs given to it rather than
// its own: shells, script interpreters, the dynamic loader, emulators,
// debuggers and tracers. Such a file being trusted says nothing of what it
// runs.
bool runs_what_it_is_given(std::string_view program_file_name);

}  // namespace kestrova::running_apps
