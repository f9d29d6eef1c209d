#pragma once
// Where lockdown entry starts the environment watch of the lockdown it has
// just entered. The watch runs on a detached thread of its own and ends once
// lockdown is left or a newer lockdown has begun (its generation number is no
// longer the current one).

#include <cstdint>

#include "lib/app_context.h"

namespace kestrova::lockdown {

void start_environment_watch(AppContext& app, std::uint64_t generation);

}  // namespace kestrova::lockdown
