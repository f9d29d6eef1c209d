// Times levels_full + levels_restore pairs against the session's PulseAudio
// server, next to a floor written here with plain libpulse and none of the
// project's code that does the same job the plainest way: one connection,
// the default sink's volume and mute and the default source's volume read,
// both set to full (sink unmuted), then set back. Runs alternate; each
// figure is a median with its range, and the ratio is the medians'.
//   bench_levels [RUNS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <pulse/pulseaudio.h>

#include "adapters/linux/pulse_mixer.h"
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

// The plain libpulse floor: every call waited for on a mainloop of its own.
class PlainPulse {
 public:
  bool run() {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "bench-levels-floor");
    bool ok = pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 && ready(loop, context);
    Device sink, source;
    std::string sink_name, source_name;
    if (ok) {
      ok = wait(loop, pa_context_get_server_info(
                          context,
                          [](pa_context*, const pa_server_info* info, void* data) {
                            auto* names = static_cast<std::pair<std::string, std::string>*>(data);
                            if (info != nullptr && info->default_sink_name != nullptr)
                              names->first = info->default_sink_name;
                            if (info != nullptr && info->default_source_name != nullptr)
                              names->second = info->default_source_name;
                          },
                          &names_));
      sink_name = names_.first;
      source_name = names_.second;
    }
    ok = ok && wait(loop, pa_context_get_sink_info_by_name(context, sink_name.c_str(), sink_info, &sink)) && sink.found;
    ok = ok && wait(loop, pa_context_get_source_info_by_name(context, source_name.c_str(), source_info, &source)) &&
         source.found;
    if (ok) {
      pa_cvolume full = sink.volume;
      pa_cvolume_set(&full, full.channels, PA_VOLUME_NORM);
      pa_cvolume full_in = source.volume;
      pa_cvolume_set(&full_in, full_in.channels, PA_VOLUME_NORM);
      ok = wait(loop, pa_context_set_sink_volume_by_name(context, sink_name.c_str(), &full, nullptr, nullptr)) &&
           wait(loop, pa_context_set_sink_mute_by_name(context, sink_name.c_str(), 0, nullptr, nullptr)) &&
           wait(loop, pa_context_set_source_volume_by_name(context, source_name.c_str(), &full_in, nullptr, nullptr)) &&
           wait(loop, pa_context_set_sink_volume_by_name(context, sink_name.c_str(), &sink.volume, nullptr, nullptr)) &&
           wait(loop, pa_context_set_sink_mute_by_name(context, sink_name.c_str(), sink.mute, nullptr, nullptr)) &&
           wait(loop,
                pa_context_set_source_volume_by_name(context, source_name.c_str(), &source.volume, nullptr, nullptr));
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ok;
  }

 private:
  struct Device {
    bool found = false;
    pa_cvolume volume{};
    int mute = 0;
  };

  static void sink_info(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* device = static_cast<Device*>(data);
    if (eol == 0 && info != nullptr) *device = {true, info->volume, info->mute};
  }
  static void source_info(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* device = static_cast<Device*>(data);
    if (eol == 0 && info != nullptr) *device = {true, info->volume, info->mute};
  }

  static bool ready(pa_mainloop* loop, pa_context* context) {
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(state)) return false;
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
  }

  static bool wait(pa_mainloop* loop, pa_operation* operation) {
    if (operation == nullptr) return false;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) {
        pa_operation_unref(operation);
        return false;
      }
    }
    pa_operation_unref(operation);
    return true;
  }

  std::pair<std::string, std::string> names_;
};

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

  // Alternating, so both see the same server and machine.
  std::vector<double> floor_ms, pair_ms;
  PlainPulse plain;
  for (int i = 0; i < runs; ++i) {
    floor_ms.push_back(measure(1, [&] { return plain.run(); }).median_ms);
    pair_ms.push_back(measure(1, [&] {
                        bool ok = kestrova::levels::levels_full(*mixer, saved).ok();
                        ok = kestrova::levels::levels_restore(*mixer, saved).ok() && ok;
                        return ok;
                      }).median_ms);
  }
  auto stats_of = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Stats{v[v.size() / 2], v.front(), v.back()};
  };
  const Stats floor = stats_of(floor_ms);
  const Stats pair = stats_of(pair_ms);
  Stats read = measure(runs, [&] { return mixer->read_levels().has_value(); });

  std::printf("runs: %d\n", runs);
  print("floor: plain libpulse, same job", floor);
  print("levels_full + levels_restore", pair);
  std::printf("%-28s %7.2fx\n", "ratio to the floor", pair.median_ms / floor.median_ms);
  print("read_levels", read);
  return 0;
}
