#pragma once
// What the command handlers can reach: the application, the two state objects, the
// pool the blocking commands run on, and the platform. Built once by the entry
// routine; every member outlives the event loop.

#include "app/task_pool.h"
#include "lockdown/lockdown_state.h"
#include "ports/platform.h"
#include "ports/webview/app.h"
#include "shell/deep_link_state.h"

namespace kestrova::app {

struct AppContext {
  webview::App& app;
  lockdown::Lockdown& lockdown;
  shell::DeepLinkState& deep_links;
  TaskPool& tasks;
  const ports::Platform& platform;
};

}  // namespace kestrova::app
