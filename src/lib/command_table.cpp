/*
 * Holds the fixed table of commands: for each name the arguments, the thread it runs on, the
 * caller check and the handler. Lookup by name and the full listing both read the same rows. In
 * this table lockdown_status has a working handler, while the other rows share one that answers
 * with an error.
 */
#include "lib/command_table.h"

#include "lockdown/lockdown_status.h"

namespace kestrova {

namespace {

// Combines the calling window's state with the shared lockdown state; its row keeps it on the main
// thread.
Result<nlohmann::ordered_json> lockdown_status_command(CommandContext& ctx) {
  return lockdown::to_json(lockdown::read_lockdown_status(ctx.window, ctx.app.lockdown));
}

using enum ArgType;
using enum RunsOn;
using enum CallerCheck;

// Built on the first call, which the language makes safe across threads, and not changed
// afterwards, so pointers and spans into it stay valid.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> commands = {
      {"lockdown_enter", {}, Task, Check, not_available_yet},
      {"lockdown_exit", {}, Task, Check, not_available_yet},
      {"lockdown_status", {}, MainThread, None, lockdown_status_command},
      {"secure_get", {{"key", String}}, MainThread, Check, not_available_yet},
      {"secure_set", {{"key", String}, {"value", String}}, MainThread, Check, not_available_yet},
      {"secure_remove", {{"key", String}}, MainThread, Check, not_available_yet},
      {"secure_sign", {{"method", String}, {"path", String}, {"ts", UInt64}, {"nonce", String}}, MainThread, Check,
       not_available_yet},
      {"secure_environment", {}, MainThread, Check, not_available_yet},
      {"shell_info", {}, MainThread, PageUrl, not_available_yet},
      {"shell_start_url", {}, MainThread, PageUrl, not_available_yet},
      {"shell_take_deep_link", {}, MainThread, PageUrl, not_available_yet},
      {"shell_open_external", {{"url", String}}, MainThread, PageUrl, not_available_yet},
      {"running_apps", {}, Task, Check, not_available_yet},
      {"close_apps", {{"pids", Int32Array}, {"force", Boolean}}, Task, Check, not_available_yet},
      {"levels_full", {}, Task, Check, not_available_yet},
      {"levels_restore", {}, Task, Check, not_available_yet},
  };
  return commands;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

// An exact, case-sensitive scan; the result points into the static table and is null for an
// unknown name.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : table())
    if (spec.name == name) return &spec;
  return nullptr;
}

// Takes the name from the context so that one handler serves many rows: running_apps gets
// "running_apps is not available yet".
Result<nlohmann::ordered_json> not_available_yet(CommandContext& ctx) {
  return error(std::string(ctx.command) + " is not available yet");
}

}  // namespace kestrova
