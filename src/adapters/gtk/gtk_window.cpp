/*
 * Gives access to the GTK window and its web view from any thread, and keeps answering after the
 * widgets are destroyed. attach stores plain pointers, and a widget's destroy signal sets its
 * pointer to null, which later calls report as a window that is gone. Changes run at once on the
 * main thread and are queued from elsewhere; questions go through query. The current page is the
 * address recorded when a load commits, so it is known only for views passed to
 * track_committed_page.
 */
#include "adapters/gtk/gtk_window.h"

#include "adapters/gtk/gtk_active_window.h"
#include "ports/webview/unavailable_lockdown_controls.h"

namespace kestrova::gtk {

namespace {

// SLOT is the address of a member, so the object holding it must not move or go away before the
// widget.
void clear_pointer_on_destroy(GtkWidget*, gpointer slot) { *static_cast<gpointer*>(slot) = nullptr; }

constexpr const char* kCommittedKey = "kestrova-committed-page";

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The address belongs to the view and may change with the next load, so a copy is kept. Storing
  // a new one frees the old through g_free.
  g_object_set_data_full(G_OBJECT(view), kCommittedKey, g_strdup(uri != nullptr ? uri : ""), g_free);
}

}  // namespace

void track_committed_page(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

std::optional<std::string> committed_page(WebKitWebView* view) {
  if (view == nullptr) return std::nullopt;
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kCommittedKey));
  // Null means nothing has been committed or the view is not tracked; an empty text means the page
  // was committed without an address. Both count as no page.
  if (uri == nullptr || *uri == '\0') return std::nullopt;
  return std::string(uri);
}

webview::Window& GtkShellWebView::window() { return window_; }

void GtkShellWebView::attach(WebKitWebView* widget) {
  widget_ = widget;
  g_signal_connect(widget, "destroy", G_CALLBACK(clear_pointer_on_destroy), &widget_);
}

Result<url::Url> GtkShellWebView::current_url() {
  return main_thread_.query<url::Url>([this]() -> Result<url::Url> {
    if (widget_ == nullptr) return error(std::string(kWindowGone));
    // The page on screen: while another page loads, the view's own URI
    // already names that one.
    const auto uri = committed_page(widget_);
    if (!uri) return error("the web view shows no page");
    return url::parse(*uri);
  });
}

Status GtkShellWebView::navigate(const url::Url& url) {
  std::string href = url.href();
  // The address is captured by value because the job may run after the caller's URL is gone.
  auto load = [this, href] {
    if (widget_ != nullptr) webkit_web_view_load_uri(widget_, href.c_str());
  };
  if (main_thread_.is_main_thread()) {
    // Tested here as well as in the job, because only a caller on the main thread can still be
    // told that the window is gone.
    if (widget_ == nullptr) return error(std::string(kWindowGone));
    load();
    return ok_status();
  }
  if (!main_thread_.post(load)) return error("the main thread is not running");
  return ok_status();
}

void GtkShellWindow::attach(GtkWindow* widget, WebKitWebView* web_view) {
  widget_ = widget;
  g_signal_connect(widget, "destroy", G_CALLBACK(clear_pointer_on_destroy), &widget_);
  web_view_.attach(web_view);
}

// From another thread ok says only that OP was queued. The window is tested again when the job
// runs, and OP's status is then dropped.
Status GtkShellWindow::apply(std::function<Status(GtkWindow*)> op) {
  if (main_thread_.is_main_thread()) {
    if (widget_ == nullptr) return error(std::string(kWindowGone));
    return op(widget_);
  }
  bool posted = main_thread_.post([this, op = std::move(op)] {
    if (widget_ != nullptr) (void)op(widget_);
  });
  if (!posted) return error("the main thread is not running");
  return ok_status();
}

Result<bool> GtkShellWindow::ask(std::function<bool(GtkWindow*)> query) {
  return main_thread_.query<bool>([this, query = std::move(query)]() -> Result<bool> {
    if (widget_ == nullptr) return error(std::string(kWindowGone));
    return query(widget_);
  });
}

Status GtkShellWindow::unminimize() {
  return apply([](GtkWindow* w) {
    gtk_window_deiconify(w);
    return ok_status();
  });
}

Status GtkShellWindow::show() {
  return apply([](GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    return ok_status();
  });
}

Status GtkShellWindow::set_focus() {
  return apply([](GtkWindow* w) {
    // The timestamp comes from the X server, since a window manager may refuse focus to a request
    // that looks old.
    gtk_window_present_with_time(w, x11_server_time(w));
    return ok_status();
  });
}

Result<bool> GtkShellWindow::is_fullscreen() {
  return ask([](GtkWindow* w) {
    // There is no GdkWindow before the widget is realized, and such a window counts as not full
    // screen.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  });
}

Result<bool> GtkShellWindow::is_focused() {
  // While the keyboard is grabbed GTK keeps calling the window active after
  // another client took focus; the window manager's active window tells.
  return ask([](GtkWindow* w) { return is_active_toplevel(w).value_or(gtk_window_is_active(w) != FALSE); });
}

// Callers get a usable reference even before any controls are set.
webview::LockdownControls& GtkShellWindow::lockdown_controls() {
  return lockdown_controls_ != nullptr ? *lockdown_controls_ : webview::unavailable_lockdown_controls();
}

void GtkShellWindow::set_lockdown_controls(std::unique_ptr<webview::LockdownControls> controls) {
  // The previous controls are destroyed here, so references obtained from lockdown_controls before
  // this call must no longer be used.
  lockdown_controls_ = std::move(controls);
}

}  // namespace kestrova::gtk
