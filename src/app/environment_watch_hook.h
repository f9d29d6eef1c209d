#pragma once
// Where lockdown entry starts the environment watch of the lockdown it has
// just entered. The watch runs on a detached thread of its own and ends once
// lockdown is left or a newer lockdown has begun (its generation number is no
// longer the current one).

#include <cstdint>

#include "app/services.h"
#include "lockdown/lockdown_state.h"
#include "ports/webview/app.h"

namespace kestrova::app {

void start_environment_watch(webview::App& app, lockdown::Lockdown& lockdown, Services& services,
                             std::uint64_t generation);

}  // namespace kestrova::app
