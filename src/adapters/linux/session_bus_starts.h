#pragma once
// What the session started, asked of the user's service manager and message
// bus over the session bus (GDBus), and judged by files only root can
// write. A process is one the session started when:
//  - the user manager (org.freedesktop.systemd1) names it the MainPID of a
//    service whose unit file lies in the system unit folders
//    (/usr/lib/systemd/user, /etc/systemd/user ...) and only root can
//    change, with every drop-in (DropInPaths) root's too, not a transient
//    unit, and whose ExecStart runs the very program file the process runs;
//    or of a unit a generator made (generator.late, from an autostart entry)
//    whose SourcePath is such a root-owned entry whose Exec names that
//    program. Control-group membership is never asked: the user owns that
//    subtree and can move any process into a service's group;
//  - the bus names it the owner of a well-known name N whose service file
//    in the system's services folder (/usr/share/dbus-1/services) only root
//    can change and Execs the program file the process runs, and no service
//    file of the user's (XDG_DATA_HOME, XDG_RUNTIME_DIR, or any folder of
//    XDG_DATA_DIRS root does not hold) names N: the user's file would
//    shadow the system one. Where a user manager runs, a service file that
//    hands the start to it (SystemdService=) stands for nothing itself: the
//    unit, drop-ins and all, is what started the program, and the unit
//    clause judges it.
//  - its parent is the input-method daemon (a trusted ibus-daemon) and it
//    runs the program a root-owned component file of the input-method
//    framework names (/usr/share/ibus/component: panels, extensions,
//    engines): the daemon starts those components itself.
// The bus itself is told by the kernel (the peer of our socket must run the
// system's dbus-daemon or dbus-broker, or systemd where the manager made
// the bus's socket), the manager by the program the bus
// names as the owner of its name; either failing means nothing is a part.
// Answers are kept per process (pid and start time): a process the session
// started stays so while it runs; any other is asked again every few seconds
// for its first half minute (a service the bus started owns its name only
// once it has started up), then no more.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ports/session_starts.h"

typedef struct _GDBusConnection GDBusConnection;  // NOLINT(modernize-use-using): GLib's own declaration

namespace kestrova::linux_platform {

// Whether FRAGMENT_PATH (a unit's file, as the manager reports it) lies in
// one of the system's user-unit folders; a generator's output and the
// user's own folders are not.
bool in_system_unit_folder(const std::string& fragment_path);

// The program an Exec line (of a desktop entry or a D-Bus service file)
// starts: its first word, unquoted; nothing for an empty line.
std::optional<std::string> exec_program(const std::string& exec_line);

// The Name, Exec and SystemdService of the D-Bus service file TEXT; empty
// where absent.
struct ServiceFile {
  std::string name;
  std::string exec;
  std::string systemd_service;
};
ServiceFile parse_service_file(const std::string& text);

// The program the ibus component file TEXT starts (its <exec>, first word).
std::optional<std::string> component_exec(const std::string& text);

class SessionBusStarts final : public ports::SessionStarts {
 public:
  SessionBusStarts();
  ~SessionBusStarts() override;
  SessionBusStarts(const SessionBusStarts&) = delete;
  SessionBusStarts& operator=(const SessionBusStarts&) = delete;

  std::optional<std::string> definition_of(const ports::ProcessIdentity& process,
                                           const std::string& program_file) const override;

 private:
  struct Answer {
    uint64_t start_time = 0;
    std::string program_file;
    std::optional<std::string> definition;
    std::chrono::steady_clock::time_point asked;
    std::chrono::steady_clock::time_point first_asked;
  };
  std::optional<std::string> ask(int32_t pid, const std::string& program_file) const;
  std::optional<std::string> from_unit(GDBusConnection* connection, int32_t pid, const std::string& program_file) const;
  static bool has_manager(GDBusConnection* connection);
  // What every answer shares, read at most every two seconds: whether the
  // bus and the manager are the system's, and the system's service files
  // with the program file each one's Exec resolves to.
  struct SessionView {
    std::chrono::steady_clock::time_point read;
    bool bus_is_the_systems = false;
    bool managed = false;
    std::vector<std::pair<std::string, ServiceFile>> services;
  };
  SessionView view(GDBusConnection* connection) const;
  std::optional<std::string> from_bus_service(GDBusConnection* connection, int32_t pid, const std::string& program_file,
                                              const SessionView& view) const;
  bool bus_is_the_systems(GDBusConnection* connection) const;

  mutable std::mutex mutex_;
  mutable std::map<int32_t, Answer> answers_;
  mutable std::optional<SessionView> view_;
};

}  // namespace kestrova::linux_platform
