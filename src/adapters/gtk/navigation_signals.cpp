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
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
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

// The engine's context menu offers Back, Forward, Stop and Reload on every
// page, and Open Link, Open in New Window and Download on links, images and
// media: each a way off the page that no page script asked for, and during a
// test a reload would end lockdown. Only the items that edit or copy what is
// on the page are kept; a menu left with nothing in it is not shown.
bool keeps_context_menu_item(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU:
    case WEBKIT_CONTEXT_MENU_ACTION_BOLD:
    case WEBKIT_CONTEXT_MENU_ACTION_ITALIC:
    case WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_OUTLINE:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS:
    case WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE:
    case WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE: return true;
    default: return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Walk from the end so removing an item leaves the ones still to visit in
  // place; separators go once nothing is left between them.
  bool item_after = false;
  for (guint i = webkit_context_menu_get_n_items(menu); i-- > 0;) {
    WebKitContextMenuItem* item = webkit_context_menu_get_item_at_position(menu, i);
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    if (separator ? !item_after : !keeps_context_menu_item(webkit_context_menu_item_get_stock_action(item))) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    item_after = !separator;
  }
  while (webkit_context_menu_get_n_items(menu) > 0 &&
         webkit_context_menu_item_is_separator(webkit_context_menu_first(menu)) != FALSE) {
    webkit_context_menu_remove(menu, webkit_context_menu_first(menu));
  }
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
}

// A link or file dropped on the view is loaded by the engine as the new page:
// a way to another page that no page script chose. Drops that carry URIs
// are refused before the engine sees them; dragged text still drops into a
// text field.
bool carries_uris(GdkDragContext* context) {
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr; target = target->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(target->data));
    const std::string_view type = name != nullptr ? name : "";
    const bool uris = type == "text/uri-list" || type == "_NETSCAPE_URL" || type == "text/x-moz-url";
    g_free(name);
    if (uris) return true;
  }
  return false;
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_uris(context)) return FALSE;
  gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer) {
  if (!carries_uris(context)) return FALSE;
  gtk_drag_finish(context, FALSE, FALSE, time);
  return TRUE;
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
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
}

}  // namespace kestrova::gtk
