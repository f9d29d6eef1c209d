#include "app/command_bridge.h"

#include <memory>

#include "config/caller_page.h"

namespace kestrova::app {

bool CommandBridge::handle(webview::CommandCall& call) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr) return false;
  // Read here, on the main thread, where page loads are counted: a task may
  // start only after the queue ahead of it, when another page may be shown.
  const std::uint64_t page_loads = app_.lockdown.page_loads.load();

  if (spec->runs_on == RunsOn::MainThread) {
    run(*spec, call.args, call.page_url, page_loads, call.web_view, call.responder);
    return true;
  }

  struct Pending {
    nlohmann::json args;
    Result<url::Url> page_url;
    std::uint64_t page_loads;
    webview::WebView& web_view;
    webview::Responder responder;
  };
  auto pending = std::make_shared<Pending>(
      Pending{std::move(call.args), std::move(call.page_url), page_loads, call.web_view, std::move(call.responder)});
  // If the runtime refuses the task, dropping it settles the call with an error.
  app_.tasks.submit([this, spec, pending] {
    run(*spec, pending->args, pending->page_url, pending->page_loads, pending->web_view, pending->responder);
  });
  return true;
}

void CommandBridge::run(const CommandSpec& spec, const nlohmann::json& args, const Result<url::Url>& caller_url,
                        std::uint64_t page_loads_at_call, webview::WebView& web_view, webview::Responder& responder) {
  try {
    auto arguments = read_arguments(spec.name, spec.args, args);
    if (!arguments) return responder.reject(arguments.error());

    std::optional<url::Url> page_url;
    if (spec.check == CallerCheck::Check) {
      auto allowed = config::check_caller_page(caller_url);
      if (!allowed) return responder.reject(allowed.error());
    } else if (spec.check == CallerCheck::PageUrl) {
      auto page = config::caller_page_url(caller_url);
      if (!page) return responder.reject(page.error());
      page_url = std::move(*page);
    }

    CommandContext ctx{spec.name, *arguments,          web_view,          web_view.window(),
                       app_,      std::move(page_url), page_loads_at_call};
    responder.settle(spec.handler(ctx));
  } catch (const std::exception& e) {
    responder.reject(e.what());
  } catch (...) {
    responder.reject(std::string(spec.name) + " failed");
  }
}

}  // namespace kestrova::app
