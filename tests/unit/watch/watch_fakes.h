#pragma once
// Stand-ins for the machine the environment watch looks at: processes,
// desktop applications, signals, system facts, monitors and windows, all set
// by the test and read synchronously.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fakes/fake_screen_captures.h"
#include "fakes/quiet_platform.h"
#include "lockdown/lockdown_state.h"
#include "ports/compositor_clients.h"
#include "ports/desktop_entries.h"
#include "ports/display_counter.h"
#include "ports/process_cgroups.h"
#include "ports/process_signals.h"
#include "ports/process_table.h"
#include "ports/screen_captures.h"
#include "ports/system_facts.h"
#include "ports/window_stack.h"
#include "ports/workspace.h"
#include "watch/environment_watch.h"

namespace kestrova::watch::testing {

inline constexpr int32_t kOwnPid = 4242;
inline constexpr uint32_t kUser = 1000;
inline constexpr uint32_t kRoot = 0;

struct FakeProcess {
  std::string name;
  uint32_t uid = kUser;
  std::optional<std::string> system_program = std::nullopt;  // the program file the system vouches for
  uint64_t start_time = 0;
};

class FakeProcessTable final : public ports::ProcessTable {
 public:
  std::map<int32_t, FakeProcess> processes{{kOwnPid, {"kestrova", kUser}}};
  std::map<uint32_t, std::string> accounts{{kRoot, "root"}, {kUser, "student"}};
  mutable int listings = 0;

  std::vector<int32_t> process_ids() const override {
    ++listings;
    std::vector<int32_t> ids;
    for (const auto& [pid, process] : processes) ids.push_back(pid);
    return ids;
  }
  std::optional<ports::ProcessStat> process_stat(int32_t pid) const override {
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return ports::ProcessStat{found->second.name, 'S', found->second.start_time};
  }
  std::optional<std::string> system_program_name(int32_t pid) const override {
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.system_program;
  }
  std::optional<uint32_t> process_uid(int32_t pid) const override {
    auto found = processes.find(pid);
    if (found == processes.end()) return std::nullopt;
    return found->second.uid;
  }
  std::optional<std::string> account_name(uint32_t uid) const override {
    auto found = accounts.find(uid);
    if (found == accounts.end()) return std::nullopt;
    return found->second;
  }
  uint32_t current_uid() const override { return kUser; }
  int32_t current_pid() const override { return kOwnPid; }
};

// Control groups by pid; a pid without one has none that can be read.
class FakeCgroups final : public ports::ProcessCgroups {
 public:
  std::map<int32_t, std::string> paths;
  std::optional<std::string> cgroup_of(int32_t pid) const override {
    auto found = paths.find(pid);
    if (found == paths.end()) return std::nullopt;
    return found->second;
  }
};

class FakeEntries final : public ports::DesktopEntries {
 public:
  std::map<std::string, std::string> names;  // by application id
  std::optional<ports::DesktopApp> find(const std::string& id) const override {
    auto found = names.find(id);
    if (found == names.end()) return std::nullopt;
    return ports::DesktopApp{id, found->second};
  }
};

class FakeWorkspace final : public ports::Workspace {
 public:
  std::vector<ports::WorkspaceApp> apps;
  std::vector<ports::WorkspaceApp> regular_apps() const override { return apps; }
  bool request_close_windows(int32_t) const override { return false; }
};

class FakeSignals final : public ports::ProcessSignals {
 public:
  bool is_alive(int32_t) const override { return false; }
  void terminate(int32_t) const override {}
  void kill(int32_t) const override {}
};

class FakeSystemFacts final : public ports::SystemFacts {
 public:
  std::string model = "LENOVO ThinkPad";
  std::optional<bool> hypervisor = false;
  std::string machine_model() const override { return model; }
  std::optional<bool> hypervisor_present() const override { return hypervisor; }
};

class FakeDisplays final : public ports::DisplayCounter {
 public:
  std::optional<std::size_t> monitors = 1;  // nothing: the query fails
  Result<std::size_t> active_monitors() const override {
    if (!monitors) return error("no display");
    return *monitors;
  }
};

class FakeWindowStack final : public ports::WindowStack {
 public:
  std::optional<std::vector<ports::StackWindow>> windows = std::vector<ports::StackWindow>{};  // front to back
  // Set: the display stops answering after this many windows.
  std::optional<std::size_t> answers_until;
  ports::WindowScan visit_front_to_back(const std::function<bool(const ports::StackWindow&)>& visit) const override {
    if (!windows) return ports::WindowScan::NoDisplay;
    for (std::size_t i = 0; i < windows->size(); ++i) {
      if (answers_until && i >= *answers_until) return ports::WindowScan::NoAnswer;
      if (!visit((*windows)[i])) break;
    }
    if (answers_until && *answers_until >= windows->size()) return ports::WindowScan::NoAnswer;
    return ports::WindowScan::Done;
  }
};

inline ports::StackWindow window_of(int32_t pid, ports::WindowBounds bounds, std::optional<double> alpha = std::nullopt,
                                    std::optional<int64_t> layer = 0) {
  ports::StackWindow window;
  window.owner_pid = pid;
  window.bounds = bounds;
  window.alpha = alpha;
  window.layer = layer;
  return window;
}

inline ports::StackWindow main_window(std::optional<int64_t> layer = 0) {
  return window_of(kOwnPid, {0, 0, 1920, 1080}, std::nullopt, layer);
}

using fakes::FakeScreenCaptures;

// The Wayland compositor's connections as the test sets them.
class FakeCompositorClients final : public ports::CompositorClients {
 public:
  ports::CompositorConnections now;
  Result<ports::CompositorConnections> connections(std::span<const ports::ProcessIdentity>) const override {
    return now;
  }
};

struct SentEvent {
  std::string kind;
  std::optional<std::string> detail;
  std::optional<uint32_t> count;
  bool operator==(const SentEvent&) const = default;
};

// A machine and a lockdown in progress, and a watch over them.
struct WatchBench {
  lockdown::Lockdown lockdown;
  FakeProcessTable processes;
  FakeWorkspace workspace;
  FakeSignals signals;
  FakeSystemFacts facts;
  FakeDisplays displays;
  FakeWindowStack windows;
  FakeCgroups cgroups;
  FakeEntries entries;
  FakeScreenCaptures* media = nullptr;       // set: the watch reads this media graph
  FakeCompositorClients* wayland = nullptr;  // set: a Wayland session with these connections
  fakes::QuietStores stores;                 // not the watch's business
  std::mutex mutex;                          // the threaded tests read these while a watch runs
  std::vector<SentEvent> events;
  std::vector<int32_t> closed;
  int raises = 0;
  std::chrono::steady_clock::time_point now{};  // the watch's clock; tests move it

  WatchBench() {
    lockdown.active = true;
    lockdown.generation = 1;
  }

  WatchContext context() {
    return WatchContext{
        lockdown,
        ports::Platform{.processes = processes,
                        .workspace = workspace,
                        .signals = signals,
                        .cgroups = &cgroups,
                        .desktop_entries = &entries,
                        .compositor_clients = wayland,
                        .screen_captures = media,
                        .system_facts = facts,
                        .displays = &displays,
                        .windows = &windows,
                        .secrets = stores.keyring,
                        .mixer = stores.mixer},
        [this](std::string kind, std::optional<std::string> detail, std::optional<uint32_t> count) {
          std::lock_guard lock(mutex);
          events.push_back({std::move(kind), std::move(detail), count});
        },
        [this](int32_t pid) {
          std::lock_guard lock(mutex);
          closed.push_back(pid);
        },
        [this] {
          std::lock_guard lock(mutex);
          ++raises;
        },
        [](std::chrono::milliseconds) {},
        [this] { return now; },
        {},
    };
  }

  std::vector<SentEvent> take_events() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }
};

}  // namespace kestrova::watch::testing
