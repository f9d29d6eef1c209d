// The `ipc` scheme: page calls of the command bridge. A request is decided
// first on its Origin header (set by the engine for the frame that sent it)
// and the window of its web view; only then is the call handed to the
// command bridge. Answers carry Access-Control-Allow-Origin only for callers
// that hold a grant, so no other frame can read them.

#include <optional>
#include <string>

#include "adapters/gtk/gtk_app.h"
#include "adapters/gtk/scheme_response.h"
#include "url/percent_encode.h"

namespace kestrova::gtk {

namespace {

using webview::answer_error;
using webview::not_a_command_error;
using webview::permission_error;

constexpr gsize kMaxBodyBytes = 16 * 1024 * 1024;

// The request body, or nothing when it is too large or unreadable.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  std::string body;
  if (stream == nullptr) return body;
  char buffer[8192];
  bool ok = true;
  for (;;) {
    gsize got = 0;
    GError* err = nullptr;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, &err)) {
      g_clear_error(&err);
      ok = false;
      break;
    }
    body.append(buffer, got);
    if (body.size() > kMaxBodyBytes) {
      ok = false;
      break;
    }
    if (got < sizeof buffer) break;
  }
  g_object_unref(stream);
  if (!ok) return std::nullopt;
  return body;
}

HeaderList answer_headers(const std::optional<std::string>& allow_origin) {
  HeaderList headers = {{"Cache-Control", "no-store"}};
  if (allow_origin) headers.emplace_back("Access-Control-Allow-Origin", *allow_origin);
  return headers;
}

void finish_json(WebKitURISchemeRequest* request, int status, const std::string& json,
                 const std::optional<std::string>& allow_origin) {
  finish_scheme_request(request, status, "application/json", json, answer_headers(allow_origin));
}

}  // namespace

void GtkApp::handle_ipc(WebKitURISchemeRequest* request) {
  // Once a responder owns the request, only it may finish the request.
  bool handed_over = false;
  try {
    GtkShellWindow* window = window_for(webkit_uri_scheme_request_get_web_view(request));
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    std::string method = method_text != nullptr ? method_text : "";
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin_text = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    std::string origin = origin_text != nullptr ? origin_text : "";
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string name;
    url::percent_decode_append(name, path != nullptr && path[0] == '/' ? path + 1 : "");

    std::string label = window != nullptr ? window->label() : std::string();
    bool trusted = window != nullptr && listener_->origin_holds_any_grant(label, origin);
    std::optional<std::string> allow_origin = trusted ? std::optional<std::string>(origin) : std::nullopt;

    if (!trusted) return finish_json(request, 403, answer_error(permission_error(name)).json, std::nullopt);
    if (method == "OPTIONS") {
      finish_scheme_request(request, 204, "text/plain", "",
                            {{"Access-Control-Allow-Origin", origin},
                             {"Access-Control-Allow-Methods", "POST"},
                             {"Access-Control-Allow-Headers", "Content-Type"}});
      return;
    }
    if (method != "POST")
      return finish_json(request, 405, answer_error("commands are called with POST").json, allow_origin);
    if (!listener_->is_command(name))
      return finish_json(request, 404, answer_error(not_a_command_error(name)).json, allow_origin);
    if (!listener_->origin_may_call(label, origin, name))
      return finish_json(request, 403, answer_error(permission_error(name)).json, std::nullopt);

    auto body = read_body(request);
    if (!body) return finish_json(request, 413, answer_error("the arguments are too large").json, allow_origin);
    nlohmann::json args = nlohmann::json::object();
    if (!body->empty()) {
      args = nlohmann::json::parse(*body, nullptr, false);
      if (args.is_discarded())
        return finish_json(request, 400, answer_error("the arguments of " + name + " are not valid JSON").json,
                           allow_origin);
    }

    // The answer may come from another thread; the request is finished on
    // the main thread, which also holds the last reference to it.
    g_object_ref(request);
    handed_over = true;
    webview::Responder responder([this, request, allow_origin](webview::CommandAnswer answer) {
      auto finish = [request, allow_origin, answer = std::move(answer)] {
        finish_json(request, answer.ok ? 200 : 400, answer.json, allow_origin);
        g_object_unref(request);
      };
      if (main_thread_.is_main_thread()) {
        finish();
      } else if (!main_thread_.post(finish)) {
        // The application is ending; the request goes with it.
      }
    });
    webview::CommandCall call{name, std::move(args), window->web_view(), window->web_view().current_url(),
                              std::move(responder)};
    if (!listener_->command(call)) call.responder.reject(not_a_command_error(name));
  } catch (const std::exception& e) {
    if (!handed_over) finish_json(request, 500, answer_error(e.what()).json, std::nullopt);
  } catch (...) {
    if (!handed_over) finish_json(request, 500, answer_error("the call failed").json, std::nullopt);
  }
}

}  // namespace kestrova::gtk
