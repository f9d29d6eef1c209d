#pragma once
// The picture of the desktop at one moment: every process with its name,
// state and start time, its owner, the program file the system vouches for
// and the control group it runs in; the applications with windows on the
// desktop; the installed applications asked about; the compositor's
// connections and the user's media graph. The adapters fill it through
// ports::Platform, and it is the one place the subsystems learn these facts
// from: they judge a snapshot with plain functions and never read the
// machine themselves.
//
// Ids and names are read when the snapshot is taken; the other columns on
// first use (LazyColumn), then kept until the next refresh (most checks need
// them for a few processes only). A process is what this reading saw: a pid
// outside it (started since, or never there) is unknown, and every column
// answers nothing for it. One operation takes one snapshot and refreshes it
// where it must look again: a listing, a closing (before and after its
// grace), a watch, which keeps one for its life and refreshes it each pass
// so the storage of one pass serves the next. Used by one thread at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/lazy_column.h"
#include "ports/platform.h"
#include "ports/screen_captures.h"

namespace kestrova::desktop {

class Snapshot {
 public:
  // Takes a snapshot of PLATFORM now: a whole reading of the process table.
  explicit Snapshot(const ports::Platform& platform);
  // The same of the processes alone: no windows, units, entries,
  // connections or media graph.
  explicit Snapshot(const ports::ProcessTable& processes);
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // Forgets the last reading and reads the processes again.
  void refresh();

  int32_t own_pid() const { return own_pid_; }
  uint32_t own_uid() const { return own_uid_; }

  // Process ids in the order the system lists them.
  const std::vector<int32_t>& process_ids() const { return ids_; }
  // The short name the kernel keeps for PID, raw bytes; nothing when the
  // process had ended or is outside this reading. The process chooses this
  // name.
  std::optional<std::string> name(int32_t pid) const;
  // Name, state and start time together (ports::ProcessTable::process_stat).
  std::optional<ports::ProcessStat> stat(int32_t pid) const;
  // The effective user id PID runs under; nothing when it cannot be read.
  std::optional<uint32_t> owner(int32_t pid) const;
  // The name of the account UID (ports::ProcessTable::account_name), else
  // "uid UID"; asked of the table each time.
  std::string account_name(uint32_t uid) const;
  // The program file PID runs when the system vouches for it
  // (ports::ProcessTable::system_program_name); the only name protected
  // software is recognised by.
  std::optional<std::string> system_program_name(int32_t pid) const;
  // The root-owned definition the session started PID from
  // (ports::SessionStarts::definition_of), for a process of this reading
  // whose program file the system vouches for; nothing for any other, or
  // where the session cannot be asked.
  std::optional<std::string> session_definition(int32_t pid) const;
  // The assistive tool PID runs (ports::ProcessTable::assistive_tool).
  std::optional<ports::AssistiveTool> assistive_tool(int32_t pid) const;

  // The executable's file name when that file alone is the system's
  // (ports::ProcessTable::program_file_name); asked of the table each time.
  std::optional<std::string> program_file(int32_t pid) const { return processes_.program_file_name(pid); }

  // Whether the desktop's units can be read at all.
  bool has_units() const { return cgroups_ != nullptr; }
  // The control-group path of PID; nothing without units or when unreadable.
  std::optional<std::string> cgroup_of(int32_t pid) const;
  // ports::ProcessCgroups::groups_where, read anew at each call.
  std::optional<std::vector<ports::CgroupMembers>> groups_where(
      const std::function<bool(std::string_view path)>& wanted) const;

  // The applications with a regular window on the desktop, read on first use.
  const std::vector<ports::WorkspaceApp>& window_apps() const;
  // Whether installed applications can be asked about.
  bool has_desktop_entries() const { return desktop_entries_ != nullptr; }
  // The installed application ID (ports::DesktopEntries::find), each id asked once.
  std::optional<ports::DesktopApp> desktop_entry(const std::string& id) const;
  // The shown system entry of a trusted program file
  // (ports::DesktopEntries::system_entry_for_program), each file asked once.
  std::optional<ports::DesktopApp> system_entry_for_program(const std::string& program_file) const;

  // Whether this is a Wayland session whose compositor's clients can be read.
  bool has_compositor() const { return compositor_clients_ != nullptr; }
  // The connections to the compositor, their client ends told among this
  // snapshot's processes (by id and start time); read on first use. Nothing
  // outside a Wayland session or when they cannot be read.
  const std::optional<ports::CompositorConnections>& compositor_connections() const;

  // Every client of the display server (X11, Xwayland under Wayland) by
  // pid, as the server names them; read on first use. Nothing where the
  // server cannot be asked.
  const std::optional<std::vector<int32_t>>& display_clients() const;

  // The user's media graph as it stood when first asked in this reading
  // (not available where there is none).
  const ports::MediaGraph& media_graph() const;
  // The compositor, whose video sources are screen casts: the holder of its
  // listening socket among the compositor's connections, the one way it is
  // told. Nothing outside a Wayland session.
  std::optional<int32_t> compositor_pid() const;

  // The owners of those of NAMES owned on the session bus, read on first
  // use (one list of names per reading); nothing without a session bus or
  // when it does not answer.
  const std::optional<std::vector<ports::BusNameOwner>>& bus_name_owners(std::span<const std::string_view> names) const;
  // GNOME Shell's extension settings (ports::ShellExtensions), nothing where
  // they are not installed or not asked; read on first use.
  const std::optional<ports::ShellExtensionSettings>& shell_extension_settings() const;
  // The user's desktop entries naming restricted interfaces; read on first use.
  const std::vector<ports::EntryGrant>& user_entry_grants() const;
  // This application's window as the compositor holds it
  // (ports::CompositorWindow); nothing where the compositor offers no such
  // view or did not answer. Read on first use.
  const std::optional<ports::CompositorWindowState>& compositor_window() const;

 private:
  struct Entry {
    int32_t pid = 0;
    std::optional<ports::ProcessStat> stat;
    LazyColumn<std::optional<uint32_t>> uid;
    LazyColumn<std::optional<std::string>> program;
    LazyColumn<std::optional<ports::AssistiveTool>> assistive;
    LazyColumn<std::optional<std::string>> cgroup;
    LazyColumn<std::optional<std::string>> definition;
  };
  const Entry* find(int32_t pid) const;

  const ports::ProcessTable& processes_;
  const ports::Workspace* workspace_ = nullptr;
  const ports::ProcessCgroups* cgroups_ = nullptr;
  const ports::DesktopEntries* desktop_entries_ = nullptr;
  const ports::CompositorClients* compositor_clients_ = nullptr;
  const ports::ScreenCaptures* screen_captures_ = nullptr;
  const ports::SessionStarts* session_starts_ = nullptr;
  const ports::SessionBus* session_bus_ = nullptr;
  const ports::ShellExtensions* shell_extensions_ = nullptr;
  const ports::CompositorWindow* compositor_window_port_ = nullptr;
  std::vector<int32_t> ids_;    // in system order
  std::vector<Entry> entries_;  // by pid, for lookups
  std::size_t used_ = 0;        // entries_[0, used_) belong to this reading
  uint32_t own_uid_;
  int32_t own_pid_;
  LazyColumn<std::vector<ports::WorkspaceApp>> window_apps_;
  mutable std::map<std::string, std::optional<ports::DesktopApp>> desktop_entries_read_;
  mutable std::map<std::string, std::optional<ports::DesktopApp>> system_entries_read_;
  LazyColumn<std::optional<ports::CompositorConnections>> connections_;
  LazyColumn<ports::MediaGraph> media_graph_;
  LazyColumn<std::optional<std::vector<ports::BusNameOwner>>> bus_name_owners_;
  LazyColumn<std::optional<ports::ShellExtensionSettings>> shell_extension_settings_;
  LazyColumn<std::vector<ports::EntryGrant>> entry_grants_;
  LazyColumn<std::optional<ports::CompositorWindowState>> compositor_window_;
  LazyColumn<std::optional<std::vector<int32_t>>> display_clients_;
};

// A process by name and id.
struct ProcessEntry {
  std::string name;  // valid UTF-8 (invalid bytes replaced with U+FFFD)
  int32_t pid = 0;

  bool operator==(const ProcessEntry&) const = default;
};

// Every process of every user with a readable name, in system order; ids of
// 0 or below are skipped. Every id is read, however many there are: a cap
// would hide the newest processes behind a crowd of idle ones.
std::vector<ProcessEntry> list_processes(const Snapshot& snapshot);

// True when PID exists and runs under the current user id: the one test that
// decides whose processes may be listed and closed.
bool is_same_user(const Snapshot& snapshot, int32_t pid);

// The process list without OWN_PID and without other users' processes.
std::vector<ProcessEntry> list_user_processes(const Snapshot& snapshot, int32_t own_pid);

}  // namespace kestrova::desktop
