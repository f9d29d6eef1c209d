#pragma once
// Facts about the machine: what the virtual-machine check reads, and how far
// the user's own programs can reach into each other (the debugger policy).

#include <optional>
#include <string>

namespace kestrova::ports {

class SystemFacts {
 public:
  virtual ~SystemFacts() = default;

  // The hardware model text (maker and product), raw bytes; empty when the
  // system does not say.
  virtual std::string machine_model() const = 0;

  // Whether the processor reports running under a hypervisor; nothing when
  // that cannot be read.
  virtual std::optional<bool> hypervisor_present() const = 0;

  // The kernel's rule for tracing another process (Yama's ptrace scope): 0
  // any process may trace any other of its user's, 1 only its own
  // descendants, 2 only the administrator, 3 nobody. Nothing when it cannot
  // be read, whatever the reason (no Yama, or another platform).
  virtual std::optional<int> ptrace_scope() const { return std::nullopt; }

  // Whether an ordinary user may make user namespaces of their own (in one,
  // a program can mount the user's files over system files). Nothing when it
  // cannot be told.
  virtual std::optional<bool> user_namespaces_allowed() const { return std::nullopt; }
};

}  // namespace kestrova::ports
