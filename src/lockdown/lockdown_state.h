#pragma once
// The lockdown state, created inactive at start-up and shared by the main
// thread, command threads and watch threads for the life of the process.
// `active` is set only by entry and cleared only by the leave routine, both by
// exchange; everyone else reads it with a plain load. `generation` only grows.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kestrova::lockdown {

struct Lockdown {
  std::atomic<bool> active{false};
  std::atomic<std::uint64_t> generation{0};

  // Page loads started in the main window, counted by the page-load handler:
  // entry compares it with the count it started with to learn whether the
  // page that asked for lockdown is still the page shown.
  std::atomic<std::uint64_t> page_loads{0};

  // When the window last lost focus during lockdown. Hold the mutex for one
  // read or write only, never while sending an event or touching a window.
  std::mutex focus_lost_at_mutex;
  std::optional<std::chrono::steady_clock::time_point> focus_lost_at;
};

}  // namespace kestrova::lockdown
