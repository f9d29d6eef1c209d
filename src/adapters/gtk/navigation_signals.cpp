#include "adapters/gtk/navigation_signals.h"

#include <string_view>

namespace kestrova::gtk {
namespace {

bool is_http(std::string_view uri) {
  auto starts = [&](std::string_view prefix) {
    if (uri.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = uri[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts("http:") || starts("https:");
}

bool ask(const std::function<bool(const std::string&)>& hook, const char* uri) {
  if (!hook || uri == nullptr) return false;
  try {
    return hook(uri);
  } catch (...) {
    return false;
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto* hooks = static_cast<const NavigationHooks*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      bool locked = false;
      try {
        locked = hooks->locked && hooks->locked();
      } catch (...) {
        locked = true;
      }
      // What the user clicks or submits is judged at once, so a link to
      // another host never loads (or fails) in the window. A navigation made
      // by a script or an iframe's src looks the same for every frame, so
      // outside a test it is judged when the frame is known: at its
      // main-frame response, or at its failure.
      if (!locked && uri != nullptr && is_http(uri) && !webkit_navigation_action_is_user_gesture(action)) {
        webkit_policy_decision_use(decision);
      } else if (ask(hooks->allow_navigation, uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // Judged once, in `create`, which window.open reaches too.
      webkit_policy_decision_use(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      if (ask(hooks->allow_navigation, uri)) return FALSE;  // the engine's own handling
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// A deferred main-frame navigation that failed before any response (a host
// that does not answer): judged now, instead of showing an error page.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
  const auto* hooks = static_cast<const NavigationHooks*>(data);
  if (event != WEBKIT_LOAD_STARTED || uri == nullptr || !is_http(uri)) return FALSE;
  if (error != nullptr && (error->domain == WEBKIT_POLICY_ERROR ||
                           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))) {
    return FALSE;  // refused or stopped by us: nothing to judge again
  }
  return ask(hooks->allow_navigation, uri) ? FALSE : TRUE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  const auto* hooks = static_cast<const NavigationHooks*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string text = uri != nullptr && *uri != '\0' ? uri : "about:blank";
  if (!ask(hooks->allow_new_window, text.c_str())) return nullptr;
  // An allowed window (an outside host, about:blank) gets the shell's
  // defaults: a plain window sharing the opener's web process.
  GtkWidget* child = webkit_web_view_new_with_related_view(view);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  gtk_container_add(GTK_CONTAINER(window), child);
  g_signal_connect_swapped(child, "ready-to-show", G_CALLBACK(gtk_widget_show_all), window);
  g_signal_connect_swapped(child, "close", G_CALLBACK(gtk_widget_destroy), window);
  return child;
}

}  // namespace

void connect_navigation_signals(WebKitWebView* view, const NavigationHooks* hooks) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), const_cast<NavigationHooks*>(hooks));
  g_signal_connect(view, "create", G_CALLBACK(on_create), const_cast<NavigationHooks*>(hooks));
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), const_cast<NavigationHooks*>(hooks));
}

}  // namespace kestrova::gtk
