#pragma once
// What the application runs in, as the site asks for it with
// secure_environment. Keys are in a fixed order, so the result is
// ordered_json; write it with dump() for the compact form.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lockdown/lockdown_state.h"

namespace kestrova::environment {

// The machine queries of the environment report, each run once per report in
// the order below. The composition root binds them to the environment
// detections; tests bind them to fixed answers.
struct EnvironmentProbes {
  std::function<std::uint32_t()> count_displays;
  std::function<std::optional<std::string>()> detect_virtual_machine;
  std::function<std::vector<std::string>()> detect_remote_access;
  // "x11" or "wayland"; unbound: "x11".
  std::function<std::string()> display_server;
  // The debugger policy (ports::SystemFacts); unbound: nothing.
  std::function<std::optional<int>()> ptrace_scope;
  std::function<std::optional<bool>()> user_namespaces;
  // Whether the display server is itself shown inside another display;
  // unbound: false.
  std::function<bool()> nested_display = {};
  // "test-session" or "desktop", told whether the display is nested;
  // unbound: "desktop".
  std::function<std::string(bool nested)> session_kind = {};
  // The assistive tools running; unbound: none.
  std::function<std::vector<std::string>()> detect_assistive_tools = {};
};

// {"appVersion","os","keyConfigured","lockdown","displays","virtualMachine",
// "remoteAccess","displayServer","ptraceScope","userNamespaces","session",
// "nestedDisplay","assistiveTools"}; ptraceScope and userNamespaces are null when the machine
// does not say. LOCKDOWN may be null (no lockdown state: not active).
nlohmann::ordered_json secure_environment(const lockdown::Lockdown* lockdown, const EnvironmentProbes& probes);

}  // namespace kestrova::environment
