/*
 * Simulates a desktop whose programs can be asked to quit, and logs those requests in order.
 * Workspace and Signals implement the two ports and refer back to one FakeDesktop, so both act on
 * the same app list, process table and log. A test adds apps and table entries, marks some pids as
 * stubborn, passes platform() to the code under test, then reads records() and the table.
 */
#pragma once
// Fakes for the desktop and for signals, over a fake process table: closing
// an application removes it from all three, as the real system would.

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "ports/apps_platform.h"
#include "unit/environment/fake_process_table.h"

namespace kestrova::testing {

struct SignalRecord {
  char kind;  // 'w' windows asked to close, 't' SIGTERM, 'k' SIGKILL
  int32_t pid;
  bool operator==(const SignalRecord&) const = default;
};

class FakeDesktop {
 public:
  FakeProcessTable table;

  // Processes that ignore polite requests (window close and SIGTERM).
  void refuse_to_quit(int32_t pid) {
    std::lock_guard lock(mutex_);
    stubborn_.insert(pid);
  }
  void add_window_app(apps::WorkspaceApp app) {
    std::lock_guard lock(mutex_);
    apps_.push_back(std::move(app));
  }
  std::vector<SignalRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // Takes no lock itself: the methods below call it while holding mutex_, which is not recursive,
  // so locking here again would deadlock.
  void end(int32_t pid) {
    table.remove(pid);
    std::erase_if(apps_, [&](const apps::WorkspaceApp& app) { return app.pid == pid; });
  }

  struct Workspace : apps::Workspace {
    FakeDesktop& desktop;
    explicit Workspace(FakeDesktop& d) : desktop(d) {}
    std::vector<apps::WorkspaceApp> regular_apps() const override {
      std::lock_guard lock(desktop.mutex_);
      return desktop.apps_;
    }
    bool request_close_windows(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      const bool has_windows = std::any_of(desktop.apps_.begin(), desktop.apps_.end(),
                                           [&](const apps::WorkspaceApp& app) { return app.pid == pid; });
      // A pid without a window app leaves no record. A stubborn one is recorded and still yields
      // true, because the result says the request was made, not that the app quit.
      if (!has_windows) return false;
      desktop.records_.push_back({'w', pid});
      if (!desktop.stubborn_.contains(pid)) desktop.end(pid);
      return true;
    }
  };

  struct Signals : apps::ProcessSignals {
    FakeDesktop& desktop;
    explicit Signals(FakeDesktop& d) : desktop(d) {}
    bool is_alive(int32_t pid) const override { return desktop.table.has(pid); }
    void terminate(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      desktop.records_.push_back({'t', pid});
      if (!desktop.stubborn_.contains(pid)) desktop.end(pid);
    }
    void kill(int32_t pid) const override {
      std::lock_guard lock(desktop.mutex_);
      desktop.records_.push_back({'k', pid});
      // The stubborn set is not consulted, since SIGKILL cannot be ignored.
      desktop.end(pid);
    }
  };

  Workspace workspace{*this};
  Signals signals{*this};
  apps::AppsPlatform platform() const { return apps::AppsPlatform{table, workspace, signals}; }

 private:
  mutable std::mutex mutex_;
  std::vector<apps::WorkspaceApp> apps_;
  std::set<int32_t> stubborn_;
  std::vector<SignalRecord> records_;
};

}  // namespace kestrova::testing
