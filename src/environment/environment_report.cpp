#include "environment/environment_report.h"

#include <algorithm>

#include "config/app_config.h"

namespace kestrova::environment {

nlohmann::ordered_json secure_environment(const lockdown::Lockdown* lockdown, const EnvironmentProbes& probes) {
  nlohmann::ordered_json report = nlohmann::ordered_json::object();
  report["appVersion"] = std::string(config::identity().version);
  report["os"] = std::string(config::kPlatformName);
  report["keyConfigured"] = true;
  report["lockdown"] = lockdown != nullptr && lockdown->active.load();

  const std::uint32_t displays = probes.count_displays ? probes.count_displays() : 1;
  report["displays"] = std::max<std::uint32_t>(displays, 1);

  std::optional<std::string> vm;
  if (probes.detect_virtual_machine) vm = probes.detect_virtual_machine();
  report["virtualMachine"] = vm ? nlohmann::ordered_json(*vm) : nlohmann::ordered_json(nullptr);

  std::vector<std::string> remote;
  if (probes.detect_remote_access) remote = probes.detect_remote_access();
  std::sort(remote.begin(), remote.end());
  remote.erase(std::unique(remote.begin(), remote.end()), remote.end());
  report["remoteAccess"] = remote;
  // What lockdown and the watch can guarantee depends on it (the
  // application's documentation says how).
  report["displayServer"] = probes.display_server ? probes.display_server() : std::string("x11");
  // How far the user's own programs reach into each other, as far as the
  // kernel shows it: never a guess, so what cannot be read is null.
  const std::optional<int> scope = probes.ptrace_scope ? probes.ptrace_scope() : std::nullopt;
  report["ptraceScope"] = scope ? nlohmann::ordered_json(*scope) : nlohmann::ordered_json(nullptr);
  const std::optional<bool> namespaces = probes.user_namespaces ? probes.user_namespaces() : std::nullopt;
  report["userNamespaces"] = namespaces ? nlohmann::ordered_json(*namespaces) : nlohmann::ordered_json(nullptr);
  const bool nested = probes.nested_display && probes.nested_display();
  report["session"] = probes.session_kind ? probes.session_kind(nested) : std::string("desktop");
  report["nestedDisplay"] = nested;
  // Protected tools that run the user's code by design (a screen reader's
  // customizations): the site decides what their presence means.
  std::vector<std::string> assistive;
  if (probes.detect_assistive_tools) assistive = probes.detect_assistive_tools();
  std::sort(assistive.begin(), assistive.end());
  assistive.erase(std::unique(assistive.begin(), assistive.end()), assistive.end());
  report["assistiveTools"] = assistive;
  return report;
}

}  // namespace kestrova::environment
