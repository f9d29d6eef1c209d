/*
 * Reads, raises and restores the levels of the default PulseAudio devices. Each mixer call opens
 * its own PulseSession, asks the server for its default device names, looks those devices up and
 * only then reads or sets levels. Query callbacks run inside session.wait() and write into
 * optionals on the caller's stack, so an optional left empty means nothing usable came back. No
 * device is remembered between calls, and connecting, querying and changing share one deadline.
 */
#include "adapters/linux/pulse_mixer.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "adapters/linux/pulse_session.h"

namespace kestrova::linux_platform {

namespace {

using ports::AudioLevels;

// Volumes as percentages of PA_VOLUME_NORM. A device's volume is the average
// of its channels; anything above 100 % reads as 100. Rounding is to the
// nearest whole percent, halves up (volumes are never negative).
std::uint8_t percent_of(const pa_cvolume& volume) {
  // The sum is done in 64 bits because a large average times 100 can pass the 32-bit range. With
  // PA_VOLUME_NORM at 65536, an average of 32768 gives (3276800 + 32768) / 65536 = 50.
  std::uint64_t average = pa_cvolume_avg(&volume);
  std::uint64_t percent = (average * 100 + PA_VOLUME_NORM / 2) / PA_VOLUME_NORM;
  return static_cast<std::uint8_t>(percent > 100 ? 100 : percent);
}

// Rounds to the nearest step, so a whole percent survives the trip back through percent_of: 33
// gives (2162688 + 50) / 100 = 21627, which reads as 33 again.
pa_volume_t volume_of(std::uint8_t percent) {
  return static_cast<pa_volume_t>((std::uint64_t{percent} * PA_VOLUME_NORM + 50) / 100);
}

struct DefaultNames {
  std::string sink;
  std::string source;
};

struct Device {
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
  // A sink's monitor is no input device: it is never taken as the input.
  bool is_monitor = false;
};

std::optional<DefaultNames> default_names(PulseSession& session) {
  std::optional<DefaultNames> names;
  auto on_info = [](pa_context*, const pa_server_info* info, void* data) {
    auto* out = static_cast<std::optional<DefaultNames>*>(data);
    // C code calls this, so no exception may leave it; a failed string copy ends as "no names".
    try {
      if (info) {
        *out = DefaultNames{info->default_sink_name ? info->default_sink_name : "",
                            info->default_source_name ? info->default_source_name : ""};
      }
    } catch (...) {
      out->reset();
    }
  };
  if (!session.wait(pa_context_get_server_info(session.context(), on_info, &names))) return std::nullopt;
  return names;
}

template <typename Info>
void take_device(const Info* info, int eol, void* data, bool is_monitor) {
  auto* out = static_cast<std::optional<Device>*>(data);
  // libpulse calls once with eol 0 for the device, then with a nonzero eol to close the list or
  // report an error. That last call must leave a device already stored untouched.
  if (eol != 0 || !info) return;
  try {
    *out = Device{info->name ? info->name : "", info->volume, info->mute != 0, is_monitor};
  } catch (...) {
    out->reset();
  }
}

std::optional<Device> sink_named(PulseSession& session, const std::string& name) {
  // An empty name stands for a server that reported no default sink.
  if (name.empty()) return std::nullopt;
  std::optional<Device> device;
  auto on_info = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
    take_device(info, eol, data, false);
  };
  if (!session.wait(pa_context_get_sink_info_by_name(session.context(), name.c_str(), on_info, &device))) {
    return std::nullopt;
  }
  return device;
}

// The default source when it is a real input (not a sink's monitor).
std::optional<Device> input_named(PulseSession& session, const std::string& name) {
  if (name.empty()) return std::nullopt;
  std::optional<Device> device;
  auto on_info = [](pa_context*, const pa_source_info* info, int eol, void* data) {
    // The closing call passes a null info, so it is tested before monitor_of_sink is read.
    take_device(info, eol, data, info && info->monitor_of_sink != PA_INVALID_INDEX);
  };
  if (!session.wait(pa_context_get_source_info_by_name(session.context(), name.c_str(), on_info, &device))) {
    return std::nullopt;
  }
  if (device && device->is_monitor) return std::nullopt;
  return device;
}

// Every channel of DEVICE at PERCENT.
pa_cvolume flat_volume(const Device& device, std::uint8_t percent) {
  pa_cvolume volume;
  // The channel count is the device's own, and all channels get one value, so a left/right balance
  // is not kept.
  pa_cvolume_set(&volume, device.volume.channels, volume_of(percent));
  return volume;
}

void set_output_volume(PulseSession& session, const Device& sink, std::uint8_t percent) {
  pa_cvolume volume = flat_volume(sink, percent);
  // The change travels only while the loop runs, so the wait is needed even though its result is
  // dropped and a failure goes unreported.
  session.wait(pa_context_set_sink_volume_by_name(session.context(), sink.name.c_str(), &volume, nullptr, nullptr));
}

void set_output_muted(PulseSession& session, const Device& sink, bool muted) {
  session.wait(pa_context_set_sink_mute_by_name(session.context(), sink.name.c_str(), muted ? 1 : 0, nullptr, nullptr));
}

void set_input_volume(PulseSession& session, const Device& source, std::uint8_t percent) {
  pa_cvolume volume = flat_volume(source, percent);
  session.wait(pa_context_set_source_volume_by_name(session.context(), source.name.c_str(), &volume, nullptr, nullptr));
}

class PulseMixer final : public ports::Mixer {
 public:
  explicit PulseMixer(PulseMixerOptions options) : options_(std::move(options)) {}

  // Without a connection or the default names there is no result at all; a missing sink or input
  // only leaves its own fields unfilled.
  std::optional<AudioLevels> read_levels() override {
    PulseSession session(options_.server, deadline());
    if (!session.connected()) return std::nullopt;
    std::optional<DefaultNames> names = default_names(session);
    if (!names) return std::nullopt;
    AudioLevels levels;
    if (std::optional<Device> sink = sink_named(session, names->sink)) {
      levels.output = percent_of(sink->volume);
      levels.output_muted = sink->muted;
    }
    if (std::optional<Device> source = input_named(session, names->source)) {
      levels.input = percent_of(source->volume);
    }
    return levels;
  }

  // Unmutes and raises the sink, but only raises the source: an input's mute state is neither read
  // nor changed here.
  void raise_to_full() override {
    PulseSession session(options_.server, deadline());
    if (!session.connected()) return;
    std::optional<DefaultNames> names = default_names(session);
    if (!names) return;
    if (std::optional<Device> sink = sink_named(session, names->sink)) {
      set_output_muted(session, *sink, false);
      set_output_volume(session, *sink, 100);
    }
    if (std::optional<Device> source = input_named(session, names->source)) {
      set_input_volume(session, *source, 100);
    }
  }

  // Looks the defaults up again, so the levels go to whichever devices are the default now.
  void restore_levels(const AudioLevels& levels) override {
    PulseSession session(options_.server, deadline());
    if (!session.connected()) return;
    std::optional<DefaultNames> names = default_names(session);
    if (!names) return;
    if (levels.output || levels.output_muted) {
      if (std::optional<Device> sink = sink_named(session, names->sink)) {
        if (levels.output) set_output_volume(session, *sink, *levels.output);
        // Tests whether a mute state was recorded, not its value: a recorded false still unmutes
        // the sink.
        if (levels.output_muted) set_output_muted(session, *sink, *levels.output_muted);
      }
    }
    if (levels.input) {
      if (std::optional<Device> source = input_named(session, names->source)) {
        set_input_volume(session, *source, *levels.input);
      }
    }
  }

 private:
  // Fixes the end of the whole call when it starts: if connecting takes 300 of 400 ms, the queries
  // and changes have 100 ms left.
  PulseSession::Clock::time_point deadline() const { return PulseSession::Clock::now() + options_.timeout; }

  PulseMixerOptions options_;
};

}  // namespace

std::unique_ptr<ports::Mixer> make_pulse_mixer(PulseMixerOptions options) {
  return std::make_unique<PulseMixer>(std::move(options));
}

}  // namespace kestrova::linux_platform
