#pragma once
// The mixer of the Linux edition: PulseAudio's default sink (output volume and
// mute) and default source (input volume), as percentages of the normal
// volume. Each call makes its own short connection and gives up at a deadline.

#include <chrono>
#include <memory>
#include <string>

#include "ports/mixer.h"

namespace kestrova::linux_platform {

struct PulseMixerOptions {
  // Server address as libpulse takes it ("unix:/path/native"); empty: the
  // session's default server.
  std::string server;
  // Budget of one mixer call. levels_full makes two calls, so it stays under
  // a second even when the server has stopped answering.
  std::chrono::milliseconds timeout{400};
};

std::unique_ptr<ports::Mixer> make_pulse_mixer(PulseMixerOptions options = {});

}  // namespace kestrova::linux_platform
