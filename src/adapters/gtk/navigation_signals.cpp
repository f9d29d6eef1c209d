#include "adapters/gtk/navigation_signals.h"

#include <optional>
#include <string>
#include <string_view>

#include "adapters/gtk/gtk_window.h"
#include "base/text.h"

namespace kestrova::gtk {
namespace {

constexpr const char* kPolicyKey = "kestrova-navigation-policy";

// What the signal handlers of one web view need.
struct ViewPolicy {
  webview::Listener* listener;
  NavigationRole role;
  const OpenWindow* open_window;
};

bool is_http(std::string_view uri) {
  const std::string scheme = text::ascii_lower(uri.substr(0, uri.find(':') + 1));
  return scheme == "http:" || scheme == "https:";
}

// The page VIEW shows, parsed; nothing before a load has committed there.
std::optional<url::Url> shown_page(WebKitWebView* view) {
  const auto uri = committed_page(view);
  if (!uri) return std::nullopt;
  auto page = url::parse(*uri);
  if (!page.ok()) return std::nullopt;
  return std::move(*page);
}

bool judge(WebKitWebView* view, const ViewPolicy& policy, const char* uri, bool user_gesture, bool main_frame) {
  if (uri == nullptr) return false;
  try {
    auto url = url::parse(uri);
    if (!url.ok()) return false;
    const webview::NavigationRequest request{std::move(*url), user_gesture, main_frame, shown_page(view)};
    return policy.role == NavigationRole::MainWindow ? policy.listener->allow_navigation(request)
                                                     : policy.listener->allow_second_window_navigation(request);
  } catch (...) {
    return false;
  }
}

bool is_locked(const ViewPolicy& policy) {
  try {
    return policy.listener->locked_down();
  } catch (...) {
    return true;
  }
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  const auto& policy = *static_cast<const ViewPolicy*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
      // What the user clicks or submits is judged at once, so a link to
      // another host never loads (or fails) in the window. A navigation made
      // by a script or an iframe's src looks the same for every frame, so
      // outside a test it is judged when the frame is known.
      if (!gesture && uri != nullptr && !is_locked(policy) && is_http(uri)) {
        webkit_policy_decision_use(decision);
      } else if (judge(view, policy, uri, gesture, false)) {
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
      if (judge(view, policy, uri, false, true)) return FALSE;  // the engine's own handling
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// A deferred main-frame navigation that failed before any response (a host
// that does not answer): judged now, knowing it is the main frame's, instead
// of showing an error page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data) {
  const auto& policy = *static_cast<const ViewPolicy*>(data);
  if (event != WEBKIT_LOAD_STARTED || uri == nullptr || !is_http(uri)) return FALSE;
  if (error != nullptr && (error->domain == WEBKIT_POLICY_ERROR ||
                           g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))) {
    return FALSE;  // refused or stopped by us: nothing to judge again
  }
  return judge(view, policy, uri, false, true) ? FALSE : TRUE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  const auto& policy = *static_cast<const ViewPolicy*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string text = uri != nullptr && *uri != '\0' ? uri : "about:blank";
  const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  bool allowed = false;
  try {
    auto url = url::parse(text);
    allowed = url.ok() && policy.listener->allow_new_window(*url, gesture);
  } catch (...) {
    allowed = false;
  }
  if (!allowed || policy.open_window == nullptr || !*policy.open_window) return nullptr;
  WebKitWebView* child = (*policy.open_window)(view);
  return child != nullptr ? GTK_WIDGET(child) : nullptr;
}

void free_policy(gpointer data) { delete static_cast<ViewPolicy*>(data); }

}  // namespace

void connect_navigation_signals(WebKitWebView* view, webview::Listener* listener, NavigationRole role,
                                const OpenWindow* open_window) {
  auto* policy = new ViewPolicy{listener, role, open_window};
  g_object_set_data_full(G_OBJECT(view), kPolicyKey, policy, free_policy);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), policy);
  g_signal_connect(view, "create", G_CALLBACK(on_create), policy);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), policy);
}

}  // namespace kestrova::gtk
