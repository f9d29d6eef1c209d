/*
 * Connects each command name to the code that answers it. The table near the end pairs a name with
 * its argument specs, its thread, its caller check and a handler; the bridge finds the row with
 * find_command, reads the arguments, makes the check and then calls the handler. The handlers are
 * thin: they take what they need from the CommandContext, call a subsystem and pass its result on
 * as ordered JSON. A row and its handler must agree on keys, types and check, since a handler
 * fetches its arguments without testing that they were declared.
 */
#include "app/command_table.h"

#include "desktop/snapshot.h"
#include "environment/compositor_code.h"
#include "environment/detections.h"
#include "environment/environment_report.h"
#include "environment/session_checks.h"
#include "levels/levels_commands.h"
#include "lockdown/lockdown_commands.h"
#include "running_apps/app_closing.h"
#include "running_apps/running_apps.h"
#include "secure_store/request_signing.h"
#include "secure_store/secure_commands.h"
#include "shell/external_links.h"
#include "shell/shell_info.h"
#include "shell/start_url.h"
#include "watch/environment_watch.h"

namespace kestrova::app {

namespace {

using Answer = Result<nlohmann::ordered_json>;

// Command bodies of the subsystems answer plain JSON values (strings, null);
// the bridge answers ordered JSON so that records keep their key order.
Answer ordered(Result<nlohmann::json> result) {
  // The error is rebuilt because the two Result types differ. An object passed through here would
  // come out with its keys sorted, since plain nlohmann::json has already sorted them; strings and
  // null lose nothing.
  if (!result.ok()) return error(result.error());
  return nlohmann::ordered_json(*result);
}

// The callbacks capture the application context and the platform by reference, not ctx, so they do
// not depend on an object that lives only for the handler call. The initialisers are positional
// and must follow the member order of LockdownServices.
lockdown::LockdownServices lockdown_services(CommandContext& ctx) {
  AppContext& app = ctx.app;
  const ports::Platform& platform = app.platform;
  return lockdown::LockdownServices{
      app.app.main_thread(),
      ctx.window.lockdown_controls(),
      [&platform] { return running_apps::running_app_names(desktop::Snapshot(platform)); },
      [&app, &platform](std::uint64_t generation) {
        (void)watch::start_main_window_watch(app.app, app.lockdown, platform, generation);
      },
      lockdown::sleep_for,
      [&platform]() -> Status {
        // A platform without compositor clients skips this check and goes straight on to the next
        // one. The first failure is returned, so the second check runs only when the X display has
        // passed.
        if (platform.compositor_clients != nullptr) {
          if (Status x_display = platform.compositor_clients->check_x_display(); !x_display) return x_display;
        }
        // What the compositor would run of the user's during the test.
        if (std::optional<std::string> refusal = environment::compositor_code_refusal(desktop::Snapshot(platform))) {
          return error(std::move(*refusal));
        }
        return ok_status();
      },
      [&platform]() -> std::optional<std::string> {
        const std::optional<ports::NestedDisplay> nested =
            environment::detect_nested_display(platform.display_nesting, platform.session);
        // No nested display gives no text; one that was found is turned into its error text.
        if (!nested) return std::nullopt;
        return environment::nested_display_error(*nested);
      },
  };
}

Answer lockdown_answer(Result<lockdown::LockdownStatus> status) {
  if (!status.ok()) return error(status.error());
  return lockdown::to_json(*status);
}

// The page-load count was taken when the bridge received the call. This command runs as a task, so
// a count read here could already include a newer page.
Answer lockdown_enter_command(CommandContext& ctx) {
  return lockdown_answer(
      lockdown::lockdown_enter(ctx.app.lockdown, ctx.window, lockdown_services(ctx), ctx.page_loads_at_call));
}

Answer lockdown_exit_command(CommandContext& ctx) {
  return lockdown_answer(lockdown::lockdown_exit(ctx.app.lockdown, ctx.window, lockdown_services(ctx)));
}

Answer lockdown_status_command(CommandContext& ctx) {
  return lockdown::to_json(lockdown::read_lockdown_status(ctx.window, ctx.app.lockdown));
}

Answer secure_get_command(CommandContext& ctx) {
  return ordered(secure_store::secure_get(ctx.app.platform.secrets, ctx.args.string("key")));
}

Answer secure_set_command(CommandContext& ctx) {
  return ordered(secure_store::secure_set(ctx.app.platform.secrets, ctx.args.string("key"), ctx.args.string("value")));
}

Answer secure_remove_command(CommandContext& ctx) {
  return ordered(secure_store::secure_remove(ctx.app.platform.secrets, ctx.args.string("key")));
}

Answer secure_sign_command(CommandContext& ctx) {
  return ordered(secure_store::secure_sign(
      {ctx.args.string("method"), ctx.args.string("path"), ctx.args.uint64("ts"), ctx.args.string("nonce")}));
}

// The probes are lambdas that capture ctx and the local platform reference by reference, so they
// must not be called after this handler has returned.
Answer secure_environment_command(CommandContext& ctx) {
  const ports::Platform& platform = ctx.app.platform;
  const environment::EnvironmentProbes probes{
      [&] { return environment::count_displays(platform.displays); },
      [&] { return environment::detect_virtual_machine(platform.system_facts); },
      [&] { return environment::detect_remote_access(desktop::Snapshot(platform)); },
      [&] {
        // Without a session port the display server is reported as X11.
        const ports::DisplayServer server =
            platform.session != nullptr ? platform.session->session().display_server : ports::DisplayServer::X11;
        return std::string(ports::display_server_name(server));
      },
      [&] { return platform.system_facts.ptrace_scope(); },
      [&] { return platform.system_facts.user_namespaces_allowed(); },
      [&] { return environment::detect_nested_display(platform.display_nesting, platform.session).has_value(); },
      [&](bool nested) {
        const desktop::Snapshot snapshot(platform);
        // The first argument is true when the opener does not reach the desktop.
        return std::string(environment::session_kind_name(
            environment::detect_session_kind(!ctx.app.app.opener().reaches_desktop(), snapshot, nested)));
      },
      [&] { return environment::detect_assistive_tools(desktop::Snapshot(platform)); },
  };
  return environment::secure_environment(&ctx.app.lockdown, probes);
}

Answer shell_info_command(CommandContext&) { return shell::shell_info(); }

Answer shell_start_url_command(CommandContext& ctx) { return shell::shell_start_url(ctx.app.deep_links); }

Answer shell_take_deep_link_command(CommandContext& ctx) {
  // The dereference relies on this command's PageUrl check in the table, which makes the bridge
  // fill page_url. With Check or None it would be empty here.
  return shell::shell_take_deep_link(ctx.app.deep_links, *ctx.page_url);
}

Answer shell_open_external_command(CommandContext& ctx) {
  return shell::shell_open_external(ctx.app.app, ctx.app.lockdown, ctx.args.string("url"));
}

// The four below block; the bridge runs them on the task pool.
Answer running_apps_command(CommandContext& ctx) { return running_apps::running_apps_result(ctx.app.platform); }

Answer close_apps_command(CommandContext& ctx) {
  return running_apps::close_apps_result(ctx.args.int32_array("pids"), ctx.args.boolean("force"), ctx.app.platform);
}

// This command and levels_restore are handed the same SAVED_LEVELS, so they share that state
// between calls.
Answer levels_full_command(CommandContext& ctx) {
  return ordered(levels::levels_full(ctx.app.platform.mixer, levels::SAVED_LEVELS));
}

Answer levels_restore_command(CommandContext& ctx) {
  return ordered(levels::levels_restore(ctx.app.platform.mixer, levels::SAVED_LEVELS));
}

using enum ArgType;
using enum RunsOn;
using enum CallerCheck;

// Built once, on the first call, and not changed afterwards, so the pointers find_command gives
// out stay valid; the bridge keeps one inside a queued task. MainThread handlers hold up the main
// thread while they work, so a handler that blocks belongs in a Task row. A PageUrl row is checked
// even when its handler ignores the URL, as shell_info does: a caller whose page URL is refused
// never reaches the handler.
const std::vector<CommandSpec>& table() {
  static const std::vector<CommandSpec> commands = {
      {"lockdown_enter", {}, Task, Check, lockdown_enter_command},
      {"lockdown_exit", {}, Task, Check, lockdown_exit_command},
      {"lockdown_status", {}, MainThread, None, lockdown_status_command},
      {"secure_get", {{"key", String}}, MainThread, Check, secure_get_command},
      {"secure_set", {{"key", String}, {"value", String}}, MainThread, Check, secure_set_command},
      {"secure_remove", {{"key", String}}, MainThread, Check, secure_remove_command},
      {"secure_sign",
       {{"method", String}, {"path", String}, {"ts", UInt64}, {"nonce", String}},
       MainThread,
       Check,
       secure_sign_command},
      {"secure_environment", {}, MainThread, Check, secure_environment_command},
      {"shell_info", {}, MainThread, PageUrl, shell_info_command},
      {"shell_start_url", {}, MainThread, PageUrl, shell_start_url_command},
      {"shell_take_deep_link", {}, MainThread, PageUrl, shell_take_deep_link_command},
      {"shell_open_external", {{"url", String}}, MainThread, PageUrl, shell_open_external_command},
      {"running_apps", {}, Task, Check, running_apps_command},
      {"close_apps", {{"pids", Int32Array}, {"force", Boolean}}, Task, Check, close_apps_command},
      {"levels_full", {}, Task, Check, levels_full_command},
      {"levels_restore", {}, Task, Check, levels_restore_command},
  };
  return commands;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

// Compares names in table order and returns the first match; on nullptr the bridge leaves the call
// to the web view.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : table())
    if (spec.name == name) return &spec;
  return nullptr;
}

}  // namespace kestrova::app
