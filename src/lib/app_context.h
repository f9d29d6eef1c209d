#pragma once
// What every handler of the program can reach: the shell, the two state
// objects and the command runtime. Built once by the entry routine; every
// member outlives the event loop.

#include "lib/services.h"
#include "lib/task_pool.h"
#include "lockdown/lockdown_state.h"
#include "platform/webview/app.h"
#include "shell/shell_state.h"

namespace kestrova {

struct AppContext {
  webview::App& app;
  lockdown::Lockdown& lockdown;
  shell::Shell& shell;
  TaskPools& pools;
  // The machine access of the commands; nullptr in tests that need none
  // (the commands then answer that they are not available).
  Services* services = nullptr;
};

}  // namespace kestrova
