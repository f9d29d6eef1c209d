/*
 * Holds one in-memory desktop that tests fill through setters and that other code sees through
 * port objects. Each nested struct implements one port over the shared FakeDesktop, so a process
 * ended through one port also disappears from what the others answer. platform() bundles these
 * ports for the caller. Setters and the port methods that use the private state lock mutex_; the
 * methods that end a process record the request first, then call end() with that lock still held.
 * records() gives the requests back in the order they came.
 */
#pragma once
// Fakes for the desktop and for signals, over a fake process table: closing
// an application removes it from all three, as the real system would.

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "fakes/fake_process_table.h"
#include "fakes/quiet_stores.h"
#include "ports/platform.h"

namespace kestrova::fakes {

// Equality compares kind and pid, so a whole vector of records can be checked against an expected
// sequence, order included.
struct SignalRecord {
  char kind;  // 'w' windows asked to close, 't' SIGTERM, 'k' SIGKILL
  int32_t pid;
  bool operator==(const SignalRecord&) const = default;
};

// Each nested port keeps a reference to the desktop that owns it. The mutex member makes the class
// neither copyable nor movable, so those references stay bound to the right object.
class FakeDesktop {
 public:
  // OWN_PID is this program's process.
  explicit FakeDesktop(int32_t own_pid = FakeProcessTable::kOwnPid) : table(own_pid) {}

  FakeProcessTable table;

  // Processes that ignore polite requests (window close and SIGTERM).
  void refuse_to_quit(int32_t pid) {
    std::lock_guard lock(mutex_);
    // Only request_close_windows and terminate consult this set; kill ends the process regardless.
    stubborn_.insert(pid);
  }
  // Fills the window list only. is_alive asks the table, so a process that should count as alive
  // has to be put there separately.
  void add_window_app(ports::WorkspaceApp app) {
    std::lock_guard lock(mutex_);
    apps_.push_back(std::move(app));
  }
  // The applications with windows are now APPS.
  void set_window_apps(std::vector<ports::WorkspaceApp> apps) {
    std::lock_guard lock(mutex_);
    // Processes dropped from the list stay in the table: they have lost their windows, not ended.
    apps_ = std::move(apps);
  }
  std::vector<SignalRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // The hierarchy can be read whole (groups_where answers), as on Linux.
  void make_hierarchy_readable() {
    std::lock_guard lock(mutex_);
    hierarchy_readable_ = true;
  }
  // PID runs in the control group PATH.
  void put_in_cgroup(int32_t pid, std::string path) {
    std::lock_guard lock(mutex_);
    cgroups_[pid] = std::move(path);
  }
  // PID's control group can no longer be read.
  void forget_cgroup(int32_t pid) {
    std::lock_guard lock(mutex_);
    cgroups_.erase(pid);
  }
  // An installed application the desktop shows.
  void install_entry(std::string id, std::string name) {
    std::lock_guard lock(mutex_);
    // The id is both the key and part of the value; installing the same id again replaces the
    // earlier entry.
    entries_[id] = ports::DesktopApp{id, std::move(name)};
  }

  // An entry of the administrator's that shows the trusted program PROGRAM.
  void install_system_entry(std::string program, std::string name) {
    std::lock_guard lock(mutex_);
    system_entries_[program] = ports::DesktopApp{program, std::move(name)};
  }
  // The session started PID from the root-owned DEFINITION.
  void start_by_session(int32_t pid, std::string definition) {
    std::lock_guard lock(mutex_);
    session_started_[pid] = std::move(definition);
  }

  // A Wayland session: PIDS are connected to the compositor COMPOSITOR.
  void connect_clients(std::optional<int32_t> compositor, std::vector<int32_t> pids) {
    std::lock_guard lock(mutex_);
    // Nothing sets this back, so compositor_clients() is non-null from here on, even with no
    // compositor and an empty client list.
    wayland_ = true;
    compositor_ = compositor;
    clients_ = std::move(pids);
  }

  // PID owns the bus name NAME on the session bus.
  void own_bus_name(std::string name, int32_t pid) {
    std::lock_guard lock(mutex_);
    // Appended without looking for an earlier owner, so one name can have several owners and
    // owners_of returns them all.
    bus_names_.push_back({std::move(name), pid});
  }
  // GNOME Shell's extension settings, as the test gives them.
  void set_shell_extensions(ports::ShellExtensionSettings settings) {
    std::lock_guard lock(mutex_);
    shell_extensions_ = std::move(settings);
  }
  // An entry of the user's naming restricted interfaces.
  void add_entry_grant(ports::EntryGrant grant) {
    std::lock_guard lock(mutex_);
    grants_.push_back(std::move(grant));
  }
  // PIDS are the display server's clients (X11, or Xwayland).
  void connect_display_clients(std::vector<int32_t> pids) {
    std::lock_guard lock(mutex_);
    display_clients_ = std::move(pids);
  }

  // Removes a process from the table and from the lists of what is running or connected. It takes
  // no lock because request_close_windows, terminate and kill call it while holding mutex_, and
  // locking a std::mutex twice on one thread is undefined behaviour. The records stay, so a test
  // can still see what was sent to a process that is gone.
  void end(int32_t pid) {
    std::erase(clients_, pid);
    std::erase_if(bus_names_, [&](const ports::BusNameOwner& owner) { return owner.pid == pid; });
    // An engaged list that becomes empty stays engaged: client_pids then answers "no clients", not
    // "unknown".
    if (display_clients_) std::erase(*display_clients_, pid);
    table.remove(pid);
    cgroups_.erase(pid);
    std::erase_if(apps_, [&](const ports::WorkspaceApp& app) { return app.pid == pid; });
  }

  struct Workspace : ports::Workspace {
    FakeDesktop& desktop;
    explicit Workspace(FakeDesktop& d) : desktop(d) {}
    std::vector<ports::WorkspaceApp> regular_apps() const override {
      std::lock_guard lock(desktop.mutex_);
      return desktop.apps_;
    }
    // True means the request was delivered, not that the process quit. For a stubborn pid 7 with a
    // window, this records {'w', 7}, returns true and leaves the process running; for a pid
    // without windows it records nothing and returns false.
    bool request_close_windows(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      const bool has_windows = std::any_of(desktop.apps_.begin(), desktop.apps_.end(),
                                           [&](const ports::WorkspaceApp& app) { return app.pid == pid; });
      if (!has_windows) return false;
      desktop.records_.push_back({'w', pid});
      if (!desktop.stubborn_.contains(pid)) desktop.end(pid);
      return true;
    }
    std::optional<std::vector<int32_t>> client_pids() const override {
      std::lock_guard lock(desktop.mutex_);
      return desktop.display_clients_;
    }
  };

  struct Signals : ports::ProcessSignals {
    // The reference is non-const, which lets the const port methods below change the desktop.
    FakeDesktop& desktop;
    explicit Signals(FakeDesktop& d) : desktop(d) {}
    bool is_alive(int32_t pid) const override { return desktop.table.has(pid); }
    void terminate(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      // Recorded before the stubborn check, so an ignored request shows up too. Stubborn pid 7
      // sent terminate and then kill leaves {'t', 7}, {'k', 7} and is gone only after the second.
      desktop.records_.push_back({'t', pid});
      if (!desktop.stubborn_.contains(pid)) desktop.end(pid);
    }
    void kill(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      desktop.records_.push_back({'k', pid});
      desktop.end(pid);
    }
  };

  struct Cgroups : ports::ProcessCgroups {
    FakeDesktop& desktop;
    explicit Cgroups(FakeDesktop& d) : desktop(d) {}
    // Works whether or not the hierarchy is readable; nullopt means that no group is stored for
    // this pid.
    std::optional<std::string> cgroup_of(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      auto it = desktop.cgroups_.find(pid);
      return it == desktop.cgroups_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::vector<ports::CgroupMembers>> groups_where(
        const std::function<bool(std::string_view)>& wanted) const override {
      // The lock is held while wanted runs, so the predicate must not call back into the desktop's
      // locking methods.
      std::lock_guard lock(desktop.mutex_);
      if (!desktop.hierarchy_readable_) return std::nullopt;
      std::map<std::string, std::vector<int32_t>> by_path;
      // Turns pid-to-path into path-to-pids. With 3 in /b, 5 in /a and 9 in /b, this gives /a {5}
      // and /b {3, 9}; the reverse walk below then returns /b first. Pids within a group come out
      // ascending, since cgroups_ is ordered by pid.
      for (const auto& [pid, path] : desktop.cgroups_) by_path[path].push_back(pid);
      std::vector<ports::CgroupMembers> groups;
      // Newest groups first: the hierarchy's order is not the table's.
      for (auto it = by_path.rbegin(); it != by_path.rend(); ++it) {
        if (wanted(it->first)) groups.push_back({it->first, it->second});
      }
      return groups;
    }
  };

  struct Entries : ports::DesktopEntries {
    FakeDesktop& desktop;
    explicit Entries(FakeDesktop& d) : desktop(d) {}
    std::optional<ports::DesktopApp> find(const std::string& id) const override {
      std::lock_guard lock(desktop.mutex_);
      auto it = desktop.entries_.find(id);
      return it == desktop.entries_.end() ? std::nullopt : std::optional<ports::DesktopApp>(it->second);
    }
    std::optional<ports::DesktopApp> system_entry_for_program(const std::string& program) const override {
      std::lock_guard lock(desktop.mutex_);
      auto it = desktop.system_entries_.find(program);
      return it == desktop.system_entries_.end() ? std::nullopt : std::optional<ports::DesktopApp>(it->second);
    }
    std::vector<ports::EntryGrant> user_entry_grants() const override {
      std::lock_guard lock(desktop.mutex_);
      return desktop.grants_;
    }
  };

  struct Bus : ports::SessionBus {
    FakeDesktop& desktop;
    explicit Bus(FakeDesktop& d) : desktop(d) {}
    // Results follow the order of the names asked for, then the order in which owners were added.
    // A name without an owner adds nothing, and a name asked for twice brings its owners twice.
    Result<std::vector<ports::BusNameOwner>> owners_of(std::span<const std::string_view> names) const override {
      std::lock_guard lock(desktop.mutex_);
      std::vector<ports::BusNameOwner> owners;
      for (std::string_view name : names) {
        for (const ports::BusNameOwner& owner : desktop.bus_names_) {
          if (owner.name == name) owners.push_back(owner);
        }
      }
      return owners;
    }
  };

  struct ShellSettings : ports::ShellExtensions {
    FakeDesktop& desktop;
    explicit ShellSettings(FakeDesktop& d) : desktop(d) {}
    std::optional<ports::ShellExtensionSettings> settings() const override {
      std::lock_guard lock(desktop.mutex_);
      return desktop.shell_extensions_;
    }
  };

  struct Clients : ports::CompositorClients {
    FakeDesktop& desktop;
    explicit Clients(FakeDesktop& d) : desktop(d) {}
    // The identities passed in are ignored: the answer is whatever connect_clients stored, less
    // the clients that have ended since.
    Result<ports::CompositorConnections> connections(std::span<const ports::ProcessIdentity>) const override {
      std::lock_guard lock(desktop.mutex_);
      ports::CompositorConnections out;
      out.compositor = desktop.compositor_;
      out.clients = desktop.clients_;
      // Sorts the copy, so callers get ascending pids whatever order the test gave: {9, 3} comes
      // back as {3, 9}.
      std::sort(out.clients.begin(), out.clients.end());
      return out;
    }
  };

  struct Starts : ports::SessionStarts {
    FakeDesktop& desktop;
    explicit Starts(FakeDesktop& d) : desktop(d) {}
    // Looks at the pid alone; the rest of the identity and the second argument play no part.
    std::optional<std::string> definition_of(const ports::ProcessIdentity& process, const std::string&) const override {
      std::lock_guard lock(desktop.mutex_);
      auto it = desktop.session_started_.find(process.pid);
      return it == desktop.session_started_.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
  };

  // The constructors only bind the reference, so it does no harm that the private state they will
  // later use is declared, and so constructed, after them.
  Workspace workspace{*this};
  Signals signals{*this};
  Cgroups cgroups{*this};
  Entries entries{*this};
  Clients clients{*this};
  Starts starts{*this};
  Bus bus{*this};
  ShellSettings shell_settings{*this};
  // The user's media graph, when a test gives one.
  ports::ScreenCaptures* media = nullptr;
  // The machine and stores, which no desktop test looks at.
  mutable fakes::QuietStores stores;
  // The compositor's connections in a Wayland session (connect_clients);
  // null otherwise.
  const ports::CompositorClients* compositor_clients() const { return wayland_ ? &clients : nullptr; }

  // Hands out pointers into this object, so the desktop must outlive the result. media and the
  // Wayland choice are read at the time of the call: set media and call connect_clients first, or
  // the platform carries null for them.
  ports::Platform platform() const {
    return ports::Platform{.processes = table,
                           .workspace = workspace,
                           .signals = signals,
                           .cgroups = &cgroups,
                           .desktop_entries = &entries,
                           .compositor_clients = compositor_clients(),
                           .screen_captures = media,
                           .session_starts = &starts,
                           .session_bus = &bus,
                           .shell_extensions = &shell_settings,
                           .system_facts = stores.facts,
                           .secrets = stores.keyring,
                           .mixer = stores.mixer};
  }

 private:
  // Mutable so that const readers such as records() can lock it.
  mutable std::mutex mutex_;
  std::vector<ports::WorkspaceApp> apps_;
  std::set<int32_t> stubborn_;
  std::map<int32_t, std::string> session_started_;
  std::vector<SignalRecord> records_;
  std::map<int32_t, std::string> cgroups_;
  // While false, groups_where answers nullopt, which differs from the empty list given when no
  // group is wanted.
  bool hierarchy_readable_ = false;
  std::map<std::string, ports::DesktopApp> entries_;
  std::map<std::string, ports::DesktopApp> system_entries_;
  bool wayland_ = false;
  std::optional<int32_t> compositor_;
  std::vector<int32_t> clients_;
  std::vector<ports::BusNameOwner> bus_names_;
  std::optional<ports::ShellExtensionSettings> shell_extensions_;
  std::vector<ports::EntryGrant> grants_;
  // Unset until connect_display_clients is called, so client_pids can tell an unknown client list
  // from an empty one.
  std::optional<std::vector<int32_t>> display_clients_;
};

}  // namespace kestrova::fakes
