#pragma once
// Stand-ins for the machine the environment watch looks at: the shared fake
// desktop (processes, windows, units, entries, the compositor) and the
// watch's own system facts, monitors and window stack, all set by the test
// and read synchronously.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/fake_desktop.h"
#include "fakes/fake_screen_captures.h"
#include "fakes/quiet_stores.h"
#include "lockdown/lockdown_state.h"
#include "ports/compositor_window.h"
#include "ports/display_counter.h"
#include "ports/system_facts.h"
#include "ports/window_stack.h"
#include "watch/environment_watch.h"

namespace kestrova::watch::testing {

inline constexpr int32_t kOwnPid = 4242;
inline constexpr uint32_t kUser = fakes::FakeProcessTable::kUser;
inline constexpr uint32_t kRoot = fakes::FakeProcessTable::kRoot;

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
  // (window, below) for each keep_above, and how often release_kept_above ran.
  mutable std::vector<std::pair<uint64_t, uint64_t>> kept_above;
  mutable int releases = 0;
  bool keep_above(uint64_t window, uint64_t below) const override {
    kept_above.emplace_back(window, below);
    return true;
  }
  void release_kept_above() const override { ++releases; }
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
  ports::StackWindow window = window_of(kOwnPid, {0, 0, 1920, 1080}, std::nullopt, layer);
  window.id = 0x400001;
  return window;
}

using fakes::FakeScreenCaptures;

// The test window as the compositor holds it; a restore makes it whole.
class FakeCompositorWindow final : public ports::CompositorWindow {
 public:
  std::optional<ports::CompositorWindowState> state = ports::CompositorWindowState{true, 1.0, true, true};
  mutable int restores = 0;
  mutable int opaque_calls = 0;
  Result<std::optional<ports::CompositorWindowState>> window_of(int32_t, int32_t) const override { return state; }
  Status restore_window(int32_t, int32_t) const override {
    ++restores;
    return ok_status();
  }
  Status make_opaque(int32_t, int32_t) const override {
    ++opaque_calls;
    return ok_status();
  }
};

struct SentEvent {
  std::string kind;
  std::optional<std::string> detail;
  std::optional<uint32_t> count;
  std::optional<uint64_t> away_ms = std::nullopt;
  bool operator==(const SentEvent&) const = default;
};

// A machine and a lockdown in progress, and a watch over them.
struct WatchBench {
  lockdown::Lockdown lockdown;
  fakes::FakeDesktop desktop{kOwnPid};  // processes, windows, units, entries, compositor
  FakeSystemFacts facts;
  FakeDisplays displays;
  FakeWindowStack windows;
  FakeScreenCaptures* media = nullptr;                // set: the watch reads this media graph
  FakeCompositorWindow* compositor_window = nullptr;  // set: the compositor is asked about the window
  fakes::QuietStores stores;                          // not the watch's business
  std::mutex mutex;                                   // the threaded tests read these while a watch runs
  std::vector<SentEvent> events;
  std::vector<int32_t> closed;
  int raises = 0;
  std::chrono::steady_clock::time_point now{};  // the watch's clock; tests move it

  WatchBench() {
    lockdown.active = true;
    lockdown.generation = 1;
    desktop.table.add(kOwnPid, "kestrova");
  }

  WatchContext context() {
    return WatchContext{
        lockdown,
        ports::Platform{.processes = desktop.table,
                        .workspace = desktop.workspace,
                        .signals = desktop.signals,
                        .cgroups = &desktop.cgroups,
                        .desktop_entries = &desktop.entries,
                        .compositor_clients = desktop.compositor_clients(),
                        .screen_captures = media,
                        .session_starts = &desktop.starts,
                        .session_bus = &desktop.bus,
                        .compositor_window = compositor_window,
                        .system_facts = facts,
                        .displays = &displays,
                        .windows = &windows,
                        .secrets = stores.keyring,
                        .mixer = stores.mixer},
        [this](lockdown::LockdownEvent e) {
          std::lock_guard lock(mutex);
          events.push_back({std::move(e.kind), std::move(e.detail), e.count, e.away_ms});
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
