#pragma once
// The machine access the commands need, behind portable interfaces. The
// composition root builds the Linux implementations once; they live until
// the process ends (closing threads keep using them).

#include "ports/desktop.h"
#include "ports/display_counter.h"
#include "ports/display_session.h"
#include "ports/mixer.h"
#include "ports/secret_items.h"
#include "ports/system_facts.h"
#include "ports/window_stack.h"

namespace kestrova::app {

struct Services {
  ports::SecretItems& secrets;
  ports::Desktop desktop;
  const ports::SystemFacts& system_facts;
  const ports::DisplayCounter* displays;  // nullptr: no display server
  ports::Mixer& mixer;
  const ports::WindowStack* windows = nullptr;     // nullptr: no overlay check
  const ports::DisplaySession* session = nullptr;  // nullptr: X11
};

}  // namespace kestrova::app
