// Times levels_full + levels_restore pairs against the session's PulseAudio
// server, next to a floor: one bare connection to the same server, which
// every mixer call pays once.
//   bench_levels [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "adapters/linux/pulse_mixer.h"
#include "adapters/linux/pulse_session.h"
#include "levels/levels_commands.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double median_ms, min_ms, max_ms;
};

Stats measure(int runs, const std::function<bool()>& once) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    if (!once()) {
      std::fprintf(stderr, "bench_levels: a run failed\n");
      std::exit(1);
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front(), times.back()};
}

void print(const char* name, const Stats& s) {
  std::printf("%-28s median %7.3f ms  min %7.3f ms  max %7.3f ms\n", name, s.median_ms, s.min_ms, s.max_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 51;
  if (runs < 1) runs = 1;

  auto mixer = kestrova::linux_platform::make_pulse_mixer();
  kestrova::levels::SavedLevels saved;
  if (!mixer->read_levels()) {
    std::fprintf(stderr, "bench_levels: no PulseAudio server answers\n");
    return 1;
  }

  Stats floor = measure(runs, [] {
    kestrova::linux_platform::PulseSession session("", Clock::now() + std::chrono::seconds(1));
    return session.connected();
  });
  Stats pair = measure(runs, [&] {
    bool ok = kestrova::levels::levels_full(*mixer, saved).ok();
    ok = kestrova::levels::levels_restore(*mixer, saved).ok() && ok;
    return ok;
  });
  Stats read = measure(runs, [&] { return mixer->read_levels().has_value(); });

  std::printf("runs: %d\n", runs);
  print("floor: connect + disconnect", floor);
  print("read_levels", read);
  print("levels_full + levels_restore", pair);
  return 0;
}
