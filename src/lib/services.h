#pragma once
// The machine access the commands need, behind portable interfaces. The
// composition root builds the Linux implementations once; they live until
// the process ends (closing threads keep using them).

#include "apps/apps_platform.h"
#include "apps/watch_window_stack.h"
#include "environment/display_counter.h"
#include "environment/system_facts.h"
#include "levels/mixer.h"
#include "secure_store/secret_item_store.h"

namespace kestrova {

struct Services {
  secure_store::SecretItemStore& secrets;
  apps::AppsPlatform apps;
  const environment::SystemFacts& system_facts;
  const environment::DisplayCounter* displays;  // nullptr: no display server
  levels::Mixer& mixer;
  const apps::WindowStack* windows = nullptr;  // nullptr: no overlay check
};

}  // namespace kestrova
