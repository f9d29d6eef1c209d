/*
 * Decides whether a running process was started by the session, and names the definition that did
 * it. definition_of() answers from a cache kept per process, then tries the input-method
 * components, which need no bus, and last ask(), which goes over the session bus. There a shared
 * view, reread once it is two seconds old, must first confirm the bus itself; then the manager's
 * unit is judged, and after it the D-Bus service files. A failed bus call yields no evidence
 * rather than an error. One mutex guards both caches and is released while the bus is called or
 * files are read.
 */
#include "adapters/linux/session_bus_starts.h"

#include <dirent.h>
#include <gio/gio.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "adapters/linux/proc_text.h"
#include "adapters/linux/system_program.h"

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

// Where the system's user units are (systemd's own search path without the
// user's folders, the generators' output and the runtime's control folder).
constexpr std::array kSystemUnitFolders = {
    "/etc/systemd/user/"sv,           "/run/systemd/user/"sv,
    "/usr/local/lib/systemd/user/"sv, "/usr/local/share/systemd/user/"sv,
    "/usr/lib/systemd/user/"sv,       "/usr/share/systemd/user/"sv,
    "/lib/systemd/user/"sv,
};
// Where the system's session services are.
constexpr std::array kSystemServiceFolders = {"/usr/share/dbus-1/services"sv, "/usr/local/share/dbus-1/services"sv};
// The programs that may be the session bus, as the kernel names the peer of
// our socket: the creator of the listening socket, which is the service
// manager where the bus is socket-activated (dbus.socket).
constexpr std::array kBusPrograms = {"dbus-daemon"sv, "dbus-broker"sv, "systemd"sv};

// Where the input-method framework's own components are defined.
constexpr std::string_view kIbusComponentFolder = "/usr/share/ibus/component";

// A call that does not answer within this is taken as no answer.
constexpr int kCallTimeoutMs = 500;
// The bus's and the manager's identity and the system's service files are
// read again after this.
constexpr auto kViewLifetime = std::chrono::seconds(2);
// A process found not to be started by the session is asked again after
// this, while it is new to us: then its answer stays.
constexpr auto kAskAgainAfter = std::chrono::seconds(5);
// Counted from our first question, not from the process's start. With both limits a process
// without a definition is asked about at most seven times, at 0, 5, 10 and so on up to 30 seconds,
// as long as its cache entry survives.
constexpr auto kAskAgainWithin = std::chrono::seconds(30);

// Lets a unique_ptr drop the GLib reference, so every early return below releases its reply.
// unique_ptr skips the deleter for null, which g_variant_unref would not accept.
struct VariantFree {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantFree>;

// One blocking method call; null stands for an error, a timeout or a reply of another type than
// REPLY_TYPE. PARAMETERS may be a floating variant fresh from g_variant_new: the call takes it
// over, so callers do not release it. NO_AUTO_START matters because a question about a name must
// not start the service that would own it.
VariantPtr call(GDBusConnection* connection, const char* destination, const char* path, const char* interface,
                const char* method, GVariant* parameters, const char* reply_type) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, destination, path, interface, method, parameters,
                                                reply_type != nullptr ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  return VariantPtr(reply);
}

// The process behind a bus name, as the bus reports it. Nothing when nobody owns the name, which
// is normal for a service that is still starting up.
std::optional<uint32_t> name_owner_pid(GDBusConnection* connection, const std::string& name) {
  VariantPtr reply = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()), "(u)");
  if (!reply) return std::nullopt;
  uint32_t pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  return pid;
}

// Unpacks the variant inside the Get reply. The "(v)" format hands out a reference of its own, so
// the value outlives the reply released here. The value's type is whatever the peer sent; callers
// must check it before reading it with a typed getter.
VariantPtr property(GDBusConnection* connection, const char* path, const char* interface, const char* name) {
  VariantPtr reply = call(connection, "org.freedesktop.systemd1", path, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", interface, name), "(v)");
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return VariantPtr(value);
}

// Reads from the Unit interface only; MainPID and ExecStart belong to the Service interface and go
// through property() directly. An empty string is returned as a value, so a caller that needs
// content checks for it.
std::optional<std::string> string_property(GDBusConnection* connection, const char* path, const char* name) {
  VariantPtr value = property(connection, path, "org.freedesktop.systemd1.Unit", name);
  if (!value || !g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) return std::nullopt;
  return std::string(g_variant_get_string(value.get(), nullptr));
}

// "/usr/bin/foo" gives "foo", and a name without a slash is returned whole. A path ending in a
// slash gives an empty name.
std::string base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The file name PATH resolves to; the name itself when it does not resolve.
std::string resolved_name(const std::string& path) {
  // With a null buffer realpath allocates the result with malloc, hence free as the deleter.
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  return base_name(resolved ? std::string(resolved.get()) : path);
}

// Reads at most 64 KiB; a longer file is cut there without notice. A short read sets the stream's
// fail bit, so the length is taken from gcount() and not from the stream's state. This also suits
// /proc files, whose reported size is zero.
std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(64 * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The value of KEY in the first group of a desktop-entry-style file.
std::string key_value(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  std::string line;
  bool in_first_group = false;
  while (std::getline(lines, line)) {
    // The second group header ends the search. A desktop entry can carry further groups for its
    // actions, each with an Exec of its own, and those must not be taken for the entry's program.
    if (line.starts_with('[')) {
      if (in_first_group) break;
      in_first_group = true;
      continue;
    }
    if (!line.starts_with(key)) continue;
    std::string_view rest = std::string_view(line).substr(key.size());
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // The prefix test alone would accept longer keys. For the key "Exec" the line
    // "ExecStart=/bin/a" leaves "Start=/bin/a", which does not begin with '=' and is skipped,
    // while "Exec = /bin/a" passes and gives "/bin/a".
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    return std::string(rest);
  }
  return {};
}

// Full paths of the entries ending in ".service", in whatever order the folder yields them. A
// folder that is missing or cannot be opened gives an empty list, so callers need not check that
// it exists.
std::vector<std::string> service_files_in(const std::string& folder) {
  std::vector<std::string> files;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.ends_with(".service")) files.push_back(folder + "/" + std::string(name));
  }
  ::closedir(dir);
  return files;
}

// The session-service folders the user may write, as the bus looks them up
// from the session's environment.
std::vector<std::string> user_service_folders() {
  std::vector<std::string> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // An absolute XDG_DATA_HOME replaces the folder under HOME; the two are alternatives. A relative
  // value counts as unset.
  if (data_home != nullptr && *data_home == '/') {
    folders.push_back(std::string(data_home) + "/dbus-1/services");
  } else if (home != nullptr && *home == '/') {
    folders.push_back(std::string(home) + "/.local/share/dbus-1/services");
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    folders.push_back(std::string(runtime) + "/dbus-1/services");
  }
  if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs != nullptr) {
    std::string_view rest(dirs);
    // Each turn cuts one entry off the colon-separated list. "/a::/b" yields "/a", an empty entry
    // that is skipped, and "/b"; without a further colon the rest becomes empty and ends the loop.
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (!dir.empty()) folders.push_back(std::string(dir) + "/dbus-1/services");
    }
  }
  return folders;
}

// PROGRAM_FILE is a bare file name; one with a slash would never match. EXEC_PATH has its symbolic
// links resolved first, so a link /usr/bin/foo to /usr/lib/foo/foo-2 matches "foo-2" and not
// "foo". Relative paths are refused because realpath would resolve them against our own working
// folder.
bool program_matches(const std::string& exec_path, const std::string& program_file) {
  return !exec_path.empty() && exec_path.starts_with('/') && resolved_name(exec_path) == program_file;
}

}  // namespace

// A plain prefix test on the text. The folders end in a slash, so
// "/usr/lib/systemd/user-generators/x" does not pass for "/usr/lib/systemd/user/". The "/../"
// check comes first because such a path could begin with a system folder and still lead out of it.
bool in_system_unit_folder(const std::string& fragment_path) {
  if (fragment_path.find("/../") != std::string::npos) return false;
  for (std::string_view folder : kSystemUnitFolders) {
    if (fragment_path.starts_with(folder)) return true;
  }
  return false;
}

// "/usr/bin/foo --bar" gives "/usr/bin/foo", and a quoted first word keeps its spaces: "\"/opt/My
// App/run\" -x" gives "/opt/My App/run". An unclosed quote or an empty quoted word gives nothing.
// The result need not be absolute; callers that need a path check that themselves.
std::optional<std::string> exec_program(const std::string& exec_line) {
  std::string_view rest(exec_line);
  while (rest.starts_with(' ') || rest.starts_with('\t')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  if (rest.starts_with('"')) {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos || close == 1) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  return std::string(rest.substr(0, rest.find_first_of(" \t")));
}

ServiceFile parse_service_file(const std::string& text) {
  return ServiceFile{key_value(text, "Name"), key_value(text, "Exec"), key_value(text, "SystemdService")};
}

std::optional<std::string> component_exec(const std::string& text) {
  const std::size_t open = text.find("<exec>");
  if (open == std::string::npos) return std::nullopt;
  // Skips the six characters of "<exec>". The first such element in the text is the one used, and
  // its content goes through exec_program() so that arguments are dropped.
  const std::size_t start = open + 6;
  const std::size_t close = text.find("</exec>", start);
  if (close == std::string::npos) return std::nullopt;
  return exec_program(text.substr(start, close - start));
}

SessionBusStarts::SessionBusStarts() = default;
SessionBusStarts::~SessionBusStarts() = default;

bool SessionBusStarts::bus_is_the_systems(GDBusConnection* connection) const {
  // The peer of our socket, as the kernel saw it connect: a bus of the
  // user's own making (a decoy address in the environment) fails here.
  GIOStream* stream = g_dbus_connection_get_stream(connection);
  // Peer credentials exist only on a socket; a connection over any other kind of stream cannot be
  // judged and is refused.
  if (!G_IS_SOCKET_CONNECTION(stream)) return false;
  GSocket* socket = g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream));
  GError* error = nullptr;
  GCredentials* credentials = g_socket_get_credentials(socket, &error);
  if (credentials == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  const pid_t pid = g_credentials_get_unix_pid(credentials, nullptr);
  g_object_unref(credentials);
  // GLib gives -1 when the credentials hold no process id, and the kernel gives 0 for a peer
  // outside our pid namespace. Neither names a folder under /proc.
  if (pid <= 0) return false;
  const std::optional<std::string> program = system_program_name("/proc", pid);
  if (!program) return false;
  for (std::string_view bus : kBusPrograms) {
    if (*program == bus) return true;
  }
  return false;
}

// False also when the name has no owner. view() records the result as managed, which decides both
// whether units are asked about and whether service files with a SystemdService count.
bool SessionBusStarts::has_manager(GDBusConnection* connection) {
  // The manager: the owner of its name must run the system's systemd.
  const std::optional<uint32_t> manager = name_owner_pid(connection, "org.freedesktop.systemd1");
  return manager &&
         system_program_name("/proc", static_cast<int32_t>(*manager)) == std::optional<std::string>("systemd");
}

// Judges PID by the unit the manager reports for it, as a chain of conditions where a missing or
// mistyped property refuses like a failed one. The first part applies to every unit: main process,
// not transient, drop-ins and running program. After it the unit file's place decides: a system
// folder is enough by itself, while a generated unit is traced back to its desktop entry.
std::optional<std::string> SessionBusStarts::from_unit(GDBusConnection* connection, int32_t pid,
                                                       const std::string& program_file) const {
  VariantPtr unit =
      call(connection, "org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
           "GetUnitByPID", g_variant_new("(u)", static_cast<uint32_t>(pid)), "(o)");
  if (!unit) return std::nullopt;
  const char* path = nullptr;
  // The "&o" format borrows the path from the reply, so unit has to stay alive as long as path is
  // used, which is to the end of the method.
  g_variant_get(unit.get(), "(&o)", &path);
  // The unit's main process, as the manager started or adopted it: never
  // membership of its group.
  VariantPtr main_pid = property(connection, path, "org.freedesktop.systemd1.Service", "MainPID");
  // The type is tested before the getter because a typed GLib getter must not be called on a
  // variant of another type.
  if (!main_pid || !g_variant_is_of_type(main_pid.get(), G_VARIANT_TYPE_UINT32) ||
      g_variant_get_uint32(main_pid.get()) != static_cast<uint32_t>(pid))
    return std::nullopt;
  // A transient unit is made at run time through the manager's interface, so its properties come
  // from whoever asked for it and not from an installed file.
  VariantPtr transient = property(connection, path, "org.freedesktop.systemd1.Unit", "Transient");
  if (!transient || !g_variant_is_of_type(transient.get(), G_VARIANT_TYPE_BOOLEAN) ||
      g_variant_get_boolean(transient.get()))
    return std::nullopt;
  const std::optional<std::string> id = string_property(connection, path, "Id");
  const std::optional<std::string> fragment = string_property(connection, path, "FragmentPath");
  const std::optional<std::string> source = string_property(connection, path, "SourcePath");
  // The source path is not required here: a unit installed as a plain file may have none, and only
  // the generated case below needs it.
  if (!id || !fragment || fragment->empty()) return std::nullopt;
  // Every drop-in root's: one of the user's (systemctl --user edit) can
  // change what a system unit runs.
  VariantPtr drop_ins = property(connection, path, "org.freedesktop.systemd1.Unit", "DropInPaths");
  if (!drop_ins || !g_variant_is_of_type(drop_ins.get(), G_VARIANT_TYPE_STRING_ARRAY)) return std::nullopt;
  {
    gsize count = 0;
    const gchar** paths = g_variant_get_strv(drop_ins.get(), &count);
    bool all_roots = true;
    // Stops at the first drop-in that fails. A unit without drop-ins has an empty array and
    // passes.
    for (gsize i = 0; i < count && all_roots; ++i) all_roots = only_root_can_change(paths[i]);
    // Only the array is ours to free; the strings in it belong to drop_ins, so g_strfreev would be
    // wrong here.
    g_free(static_cast<gpointer>(paths));
    if (!all_roots) return std::nullopt;
  }
  // What the unit runs now must be the program running: a drop-in of the
  // user's, removed once its program started, leaves that program behind.
  VariantPtr exec_start = property(connection, path, "org.freedesktop.systemd1.Service", "ExecStart");
  // The whole type is tested because the loop below reads ten fields per command with a fixed
  // format string, and GLib requires the two to agree.
  if (!exec_start || !g_variant_is_of_type(exec_start.get(), G_VARIANT_TYPE("a(sasbttttuii)"))) return std::nullopt;
  std::vector<std::string> exec_paths;
  {
    GVariantIter iter;
    g_variant_iter_init(&iter, exec_start.get());
    const gchar* exec_path = nullptr;
    while (g_variant_iter_next(&iter, "(&s^a&sbttttuii)", &exec_path, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr)) {
      // The text is borrowed from exec_start, so it is copied. The nine null arguments skip the
      // other fields, which also keeps the iterator from allocating the argument arrays.
      exec_paths.emplace_back(exec_path);
    }
  }
  bool runs_it = false;
  // A service may list several start commands; one that resolves to the running program is enough.
  for (const std::string& exec_path : exec_paths) runs_it = runs_it || program_matches(exec_path, program_file);
  if (!runs_it) return std::nullopt;

  if (in_system_unit_folder(*fragment)) {
    // The folder alone does not settle it: the file itself must also be one that only root can
    // change.
    if (!only_root_can_change(*fragment)) return std::nullopt;
    return "unit " + *id;
  }
  // A unit a generator wrote (an autostart entry's): its file is in the
  // user's runtime folder, so it stands only for the root-owned entry it
  // came from, and only when that entry runs this program.
  if (fragment->find("/systemd/generator") == std::string::npos || !source || !source->ends_with(".desktop") ||
      !only_root_can_change(*source))
    return std::nullopt;
  const std::optional<std::string> entry = read_small_file(*source);
  if (!entry) return std::nullopt;
  const std::optional<std::string> program = exec_program(key_value(*entry, "Exec"));
  if (!program) return std::nullopt;
  bool named = false;
  // Only file names are compared, since a desktop entry may give a bare command where the unit has
  // a full path: "foo --tray" and "/usr/bin/foo" both come down to "foo". That the unit runs
  // PROGRAM_FILE was settled above.
  for (const std::string& exec_path : exec_paths) named = named || base_name(exec_path) == base_name(*program);
  if (!named) return std::nullopt;
  return "unit " + *id + " (" + *source + ")";
}

// Returns a copy, so the caller can use it without the lock. The lock is dropped while the bus and
// the folders are read, so two threads may both build a fresh view; the later one to finish is
// kept. An unfavourable result is cached like a good one. The age counts from before the reading
// began.
SessionBusStarts::SessionView SessionBusStarts::view(GDBusConnection* connection) const {
  const auto now = std::chrono::steady_clock::now();
  {
    const std::lock_guard lock(mutex_);
    if (view_ && now - view_->read < kViewLifetime) return *view_;
  }
  SessionView fresh;
  fresh.read = now;
  fresh.bus_is_the_systems = bus_is_the_systems(connection);
  fresh.managed = fresh.bus_is_the_systems && has_manager(connection);
  for (std::string_view folder : kSystemServiceFolders) {
    for (const std::string& file : service_files_in(std::string(folder))) {
      if (!only_root_can_change(file)) continue;
      const std::optional<std::string> text = read_small_file(file);
      if (!text) continue;
      ServiceFile service = parse_service_file(*text);
      const std::optional<std::string> program = exec_program(service.exec);
      // A service needs a bus name to ask about and an absolute program to resolve; without either
      // it could not be matched later.
      if (service.name.empty() || !program || !program->starts_with('/')) continue;
      // Stored under the resolved file name, the same form as PROGRAM_FILE, so from_bus_service()
      // compares plain strings.
      fresh.services.emplace_back(resolved_name(*program), std::move(service));
    }
  }
  const std::lock_guard lock(mutex_);
  view_ = fresh;
  return fresh;
}

// Finds a system service file that runs PROGRAM_FILE and whose bus name PID owns now. The
// comparison with the view comes first because it is cheap: most of the work, listing the user's
// folders and asking the bus for owners, happens only when a candidate exists.
std::optional<std::string> SessionBusStarts::from_bus_service(GDBusConnection* connection, int32_t pid,
                                                              const std::string& program_file,
                                                              const SessionView& view) const {
  // The system's service files whose program is the one running.
  std::vector<ServiceFile> candidates;
  for (const auto& [program, service] : view.services) {
    if (program != program_file || (view.managed && !service.systemd_service.empty())) continue;
    candidates.push_back(service);
  }
  if (candidates.empty()) return std::nullopt;
  const std::vector<std::string> user_folders = user_service_folders();
  for (const ServiceFile& service : candidates) {
    const std::optional<uint32_t> owner = name_owner_pid(connection, service.name);
    if (!owner || *owner != static_cast<uint32_t>(pid)) continue;
    // A file of the user's with that name shadows the system's.
    bool shadowed = false;
    for (const std::string& folder : user_folders) {
      for (const std::string& file : service_files_in(folder)) {
        // The user's data folders can include system ones through XDG_DATA_DIRS. Files there that
        // only root can change are no shadow, otherwise a system service would shadow itself.
        if (only_root_can_change(file)) continue;
        if (base_name(file) == service.name + ".service") shadowed = true;
        if (const std::optional<std::string> text = read_small_file(file)) {
          // Either match counts: a file named after the service, even one that cannot be read, or
          // a file of any name whose Name key claims it. A shadowed candidate is dropped and the
          // next one tried.
          if (parse_service_file(*text).name == service.name) shadowed = true;
        }
      }
    }
    if (!shadowed) return "D-Bus service " + service.name;
  }
  return std::nullopt;
}

std::optional<std::string> SessionBusStarts::ask(int32_t pid, const std::string& program_file) const {
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    if (error != nullptr) g_error_free(error);
    return std::nullopt;
  }
  std::optional<std::string> definition;
  // A copy taken once, so both clauses below judge by the same state even if another thread renews
  // the cached view meanwhile.
  const SessionView shared = view(connection);
  if (shared.bus_is_the_systems) {
    // The unit is asked first because it describes the actual start. When it gives nothing, the
    // service files are still tried; with a manager present those that name a SystemdService were
    // left out as candidates.
    if (shared.managed) definition = from_unit(connection, pid, program_file);
    if (!definition) definition = from_bus_service(connection, pid, program_file, shared);
  }
  // g_bus_get_sync returned a reference to the shared connection; this gives back ours and leaves
  // the connection to other users in the process.
  g_object_unref(connection);
  return definition;
}

namespace {

// A component the input-method daemon started: PID's parent runs the
// system's ibus-daemon and PID the program of one of its root-owned
// component files.
std::optional<std::string> from_input_method(int32_t pid, const std::string& program_file) {
  const std::optional<std::string> stat_line = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  const std::optional<ProcStat> stat = stat_line ? parse_proc_stat(*stat_line) : std::nullopt;
  // Parent 1 means the process was started by init or left to it after its parent ended, and 0
  // means no parent is visible. Neither can be the input-method daemon.
  if (!stat || stat->parent <= 1) return std::nullopt;
  if (system_program_name("/proc", stat->parent) != std::optional<std::string>("ibus-daemon")) return std::nullopt;
  DIR* dir = ::opendir(std::string(kIbusComponentFolder).c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (!name.ends_with(".xml")) continue;
    const std::string file = std::string(kIbusComponentFolder) + "/" + std::string(name);
    if (!only_root_can_change(file)) continue;
    const std::optional<std::string> text = read_small_file(file);
    const std::optional<std::string> program = text ? component_exec(*text) : std::nullopt;
    if (program && program_matches(*program, program_file)) {
      found = "input-method component " + file;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

// The entry point, callable from several threads. The lock covers only the cache lookup and the
// store, so a slow bus delays the asking thread and not the others. Two threads may ask about the
// same process at once; the later store stands.
std::optional<std::string> SessionBusStarts::definition_of(const ports::ProcessIdentity& process,
                                                           const std::string& program_file) const {
  if (process.pid <= 0) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> first_asked;
  {
    const std::lock_guard lock(mutex_);
    const auto it = answers_.find(process.pid);
    // Pids are reused, so the start time must agree as well. The program file is compared because
    // a process can replace its program with exec and keep both its pid and its start time.
    if (it != answers_.end() && it->second.start_time == process.start_time &&
        it->second.program_file == program_file) {
      const Answer& known = it->second;
      // A found definition stays. Without one, if first asked at 0 s: at 3 s the cached answer is
      // returned, at 6 s the question is asked again, and from just after 30 s the answer stays
      // none.
      if (known.definition || now - known.asked < kAskAgainAfter || now - known.first_asked > kAskAgainWithin)
        return known.definition;
      first_asked = known.first_asked;
    }
  }
  std::optional<std::string> definition = from_input_method(process.pid, program_file);
  if (!definition) definition = ask(process.pid, program_file);
  const std::lock_guard lock(mutex_);
  // A bound on memory, since entries of ended processes are not removed one by one. Clearing also
  // forgets when each process was first asked about, so its half minute begins anew.
  if (answers_.size() >= 4096) answers_.clear();
  // Keeps the first asking time across repeats; resetting it would extend the half minute each
  // time and the questions would not end.
  answers_[process.pid] = Answer{process.start_time, program_file, definition, now, first_asked.value_or(now)};
  return definition;
}

}  // namespace kestrova::linux_platform
