#include "lockdown/environment_watch_hook.h"

namespace kestrova::lockdown {

// The environment watch is not part of this build yet: nothing to start.
void start_environment_watch(AppContext&, std::uint64_t) {}

}  // namespace kestrova::lockdown
