#pragma once
// An in-memory item store that records every call and can be told to fail.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/secret_items.h"

namespace kestrova::secure_store::testing {

class FakeSecretItems final : public ports::SecretItems {
 public:
  std::map<std::string, std::string> items;
  // "find K", "write K", "remove K" in call order.
  std::vector<std::string> calls;
  // When set, the call with this position in `calls` (0-based) fails.
  std::optional<std::size_t> fail_at_call;
  std::string failure_text = "Platform secure storage failure: disk on fire";

  Result<std::optional<std::string>> find(std::string_view account) override {
    if (auto failed = record("find", account)) return error(*failed);
    auto it = items.find(std::string(account));
    if (it == items.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }

  Status write(std::string_view account, std::string_view data) override {
    if (auto failed = record("write", account)) return error(*failed);
    items[std::string(account)] = std::string(data);
    return ok_status();
  }

  Result<bool> remove(std::string_view account) override {
    if (auto failed = record("remove", account)) return error(*failed);
    return items.erase(std::string(account)) > 0;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : items) out.push_back(name);
    return out;
  }

 private:
  std::optional<std::string> record(std::string_view op, std::string_view account) {
    calls.push_back(std::string(op) + " " + std::string(account));
    if (fail_at_call && *fail_at_call == calls.size() - 1) return failure_text;
    return std::nullopt;
  }
};

}  // namespace kestrova::secure_store::testing
