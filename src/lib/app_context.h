#pragma once
// What every handler of the program can reach: the shell, the two state
// objects and the command runtime. Built once by the entry routine; every
// member outlives the event loop.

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
};

}  // namespace kestrova
