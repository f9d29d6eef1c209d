#pragma once
// The machine access the commands need, behind portable interfaces. The
// composition root builds the Linux implementations once; they live until
// the process ends (closing threads keep using them).

#include "ports/apps_platform.h"
#include "ports/display_counter.h"
#include "ports/display_session.h"
#include "ports/mixer.h"
#include "ports/secret_items.h"
#include "ports/system_facts.h"
#include "ports/window_stack.h"

namespace kestrova::app {

struct Services {
  secure_store::SecretItems& secrets;
  apps::AppsPlatform apps;
  const environment::SystemFacts& system_facts;
  const environment::DisplayCounter* displays;  // nullptr: no display server
  levels::Mixer& mixer;
  const apps::WindowStack* windows = nullptr;  // nullptr: no overlay check
  const environment::DisplaySession* session = nullptr;  // nullptr: X11
};

}  // namespace kestrova::app
