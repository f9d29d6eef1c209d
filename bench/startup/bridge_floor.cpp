// The floors of a page's round trip to the UI process, measured by the
// start-up benchmark beside the application's own bridge: a bare WebKitGTK
// window whose page calls the UI process over the two channels the engine
// offers, each answered at once with the answer lockdown_status gives, with
// none of the application's work.
//   - a POST to a custom scheme, `ipc`, registered secure and CORS-enabled,
//     answered with the JSON and Access-Control-Allow-Origin (the channel the
//     application's bridge uses);
//   - a script message with a reply (a handler registered with
//     webkit_user_content_manager_register_script_message_handler_with_reply
//     in the page's world).
// Usage: bridge_floor URL (the benchmark page, with ?floor=N).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace {

constexpr const char* kAnswer = R"({"active":false,"fullscreen":false,"focused":true})";

void answer_ipc(WebKitURISchemeRequest* request, gpointer) {
  SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in != nullptr ? soup_message_headers_get_one(in, "Origin") : nullptr;
  GInputStream* stream =
      g_memory_input_stream_new_from_data(kAnswer, static_cast<gssize>(std::strlen(kAnswer)), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(std::strlen(kAnswer)));
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  SoupMessageHeaders* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Cache-Control", "no-store");
  if (origin != nullptr) soup_message_headers_append(out, "Access-Control-Allow-Origin", origin);
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean answer_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  // The answer is made in the message's own context, as a handler would.
  JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), kAnswer);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "ipc", answer_ipc, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(answer_message), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
