/*
 * Carries out window and application settings for GTK on the main thread. Settings that touch the
 * window pass through apply, which runs them at once on the main thread and queues them from
 * elsewhere, while questions are put through query and bring back an answer. hold_desktop is the
 * exception and refuses other threads. The flags set inside these operations are also read by the
 * window-event handlers, so they are touched on the main thread only.
 */
#include "adapters/gtk/gtk_lockdown_controls.h"

#include "adapters/gtk/gtk_active_window.h"
#include "adapters/gtk/gtk_lockdown_menu.h"

namespace kestrova::gtk {

namespace {

// The state belongs to the GdkWindow, which exists only once the widget is realized; before that
// the answer is false. With several bits in STATE, one match is enough.
bool has_state(GtkWindow* window, GdkWindowState state) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & state) != 0;
}

// Owns SELECTION with an empty text, so whatever was copied before is gone.
void empty_selection(GdkAtom selection) {
  GtkClipboard* clipboard = gtk_clipboard_get(selection);
  if (clipboard != nullptr) gtk_clipboard_set_text(clipboard, "", 0);
}

}  // namespace

// The menu bar is hidden once, here, so the widget must already exist. A window that is missing or
// is no GtkApplicationWindow skips this step.
GtkLockdownControls::GtkLockdownControls(GtkShellWindow& window, GtkApplication* app, webview::MainThread& main_thread,
                                         std::string product_name, std::function<void()> close_other_windows)
    : window_(window),
      app_(app),
      main_thread_(main_thread),
      product_name_(std::move(product_name)),
      close_other_windows_(std::move(close_other_windows)) {
  // The application menu stands for the desktop's global menu bar, which the
  // window has no room for: its items live on as keyboard shortcuts.
  if (GtkWindow* widget = window_.widget(); widget != nullptr && GTK_IS_APPLICATION_WINDOW(widget))
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(widget), FALSE);
}

// On the main thread the caller gets OP's own status. From another thread ok means only that the
// job was queued: OP's later status is dropped.
Status GtkLockdownControls::apply(std::function<Status(GtkWindow*)> op) {
  if (main_thread_.is_main_thread()) {
    GtkWindow* widget = window_.widget();
    if (widget == nullptr) return error(std::string(kWindowGone));
    return op(widget);
  }
  // The job holds a plain this, so the controls must outlive whatever is still queued.
  bool posted = main_thread_.post([this, op = std::move(op)] {
    // The widget is looked up when the job runs, since the window may have been destroyed after
    // posting; OP is then skipped silently.
    if (GtkWindow* widget = window_.widget(); widget != nullptr) (void)op(widget);
  });
  if (!posted) return error("the main thread is not running");
  return ok_status();
}

// QUERY runs on the main thread with a widget fetched there, so a window destroyed in the meantime
// gives an error and not a stale pointer.
Result<bool> GtkLockdownControls::ask(std::function<bool(GtkWindow*)> query) {
  return main_thread_.query<bool>([this, query = std::move(query)]() -> Result<bool> {
    GtkWindow* widget = window_.widget();
    if (widget == nullptr) return error(std::string(kWindowGone));
    return query(widget);
  });
}

// Each call replaces the whole set of functions, so it is rebuilt from all three flags. Sending
// just the changed one would allow the others again.
void GtkLockdownControls::update_functions(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // Before the window is realized nothing can be sent. The flags keep their values, and the next
  // setter call after that sends them all.
  if (gdk_window == nullptr) return;
  // With only minimising off, the result is GDK_FUNC_ALL | GDK_FUNC_MINIMIZE: moving, resizing,
  // maximizing and closing stay allowed. With nothing refused, plain GDK_FUNC_ALL allows
  // everything.
  int refused = 0;
  // Maximizing is refused together with resizing because it changes the size too.
  if (!resizable_) refused |= GDK_FUNC_RESIZE | GDK_FUNC_MAXIMIZE;
  if (!minimizable_) refused |= GDK_FUNC_MINIMIZE;
  if (!closable_) refused |= GDK_FUNC_CLOSE;
  // GDK_FUNC_ALL together with other bits means "all but these".
  gdk_window_set_functions(gdk_window,
                           static_cast<GdkWMFunction>(refused == 0 ? GDK_FUNC_ALL : GDK_FUNC_ALL | refused));
}

// After cover_screen(true) this is false although the window has the full-screen state, because
// covers_screen_ marks that state as lockdown's own.
Result<bool> GtkLockdownControls::in_desktop_full_screen() {
  return ask([this](GtkWindow* w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN) && !covers_screen_; });
}

// covers_screen_ is left alone here. While it is set, the state handler asks for full screen again
// as soon as the window leaves it, so cover_screen(false) is the way out of a covered screen.
Status GtkLockdownControls::leave_desktop_full_screen() {
  return apply([](GtkWindow* w) {
    gtk_window_unfullscreen(w);
    return ok_status();
  });
}

Status GtkLockdownControls::cover_screen(bool on) {
  return apply([this, on](GtkWindow* w) {
    // The flag changes before the request, because the state handler reads it when the window
    // leaves full screen. If it were still true by then, turning covering off would be undone.
    covers_screen_ = on;
    // The request stands for a window manager that may start later.
    if (on)
      gtk_window_fullscreen(w);
    else
      gtk_window_unfullscreen(w);
    if (on && x11_screen_unmanaged(w)) {
      // Asked again (the watch puts the window back), the first place is kept.
      if (!own_place_) own_place_ = own_place(w);
      cover_monitor_unmanaged(w);
    } else if (!on && own_place_) {
      // The recorded place decides here, not a new look for a window manager, so the window is put
      // back even if one has started since.
      restore_place_unmanaged(w, *own_place_);
      // Emptied so that the next covering records the place the window has by then.
      own_place_.reset();
    }
    return ok_status();
  });
}

// Uses query directly because ask can only carry a bool.
Result<webview::WindowPlacement> GtkLockdownControls::window_placement() {
  return main_thread_.query<webview::WindowPlacement>([this]() -> Result<webview::WindowPlacement> {
    GtkWindow* widget = window_.widget();
    if (widget == nullptr) return error(std::string(kWindowGone));
    return read_window_placement(widget);
  });
}

Status GtkLockdownControls::set_always_on_top(bool on) {
  return apply([on](GtkWindow* w) {
    gtk_window_set_keep_above(w, on ? TRUE : FALSE);
    // The keep-above hint needs a window manager to act on it, so an unmanaged window is raised
    // here as well. Turning the setting off takes back only the hint.
    if (on && x11_screen_unmanaged(w)) raise_unmanaged(w);
    return ok_status();
  });
}

Status GtkLockdownControls::set_resizable(bool on) {
  return apply([this, on](GtkWindow* w) {
    resizable_ = on;
    // The toolkit's own non-resizable mode pins the window to its requested
    // size, which would pull a full-screen window back to its normal size:
    // refuse resizing through the window manager's functions instead.
    update_functions(w);
    return ok_status();
  });
}

Status GtkLockdownControls::set_minimizable(bool on) {
  return apply([this, on](GtkWindow* w) {
    minimizable_ = on;
    update_functions(w);
    return ok_status();
  });
}

Status GtkLockdownControls::set_closable(bool on) {
  return apply([this, on](GtkWindow* w) {
    // on_delete reads this flag, so a close request is refused even where the two hints below have
    // no effect.
    closable_ = on;
    gtk_window_set_deletable(w, on ? TRUE : FALSE);
    update_functions(w);
    return ok_status();
  });
}

Status GtkLockdownControls::set_content_protected(bool) {
  // X11 offers no way to keep a window's contents out of other clients'
  // captures.
  return ok_status();
}

void GtkLockdownControls::present_now() {
  GtkWindow* w = window_.widget();
  if (w == nullptr) return;
  // Restored first, then presented, then the keyboard: X refuses a keyboard grab for a window that
  // is not viewable.
  gtk_window_deiconify(w);
  // Window managers may ignore a focus request with an old timestamp, so the time comes from the X
  // server.
  gtk_window_present_with_time(w, x11_server_time(w));
  desktop_grab_.regrab();
}

bool GtkLockdownControls::focused_now() const {
  GtkWindow* w = window_.widget();
  if (w == nullptr) return false;
  // An empty result means there is no active window to compare with, and only then does GTK's own
  // view count.
  if (auto active = is_active_toplevel(w)) return *active;
  return gtk_window_is_active(w) != FALSE;
}

Status GtkLockdownControls::set_focus() {
  return apply([this](GtkWindow*) {
    present_now();
    return ok_status();
  });
}

Result<bool> GtkLockdownControls::is_focused() {
  return ask([this](GtkWindow*) { return focused_now(); });
}

Result<std::shared_ptr<webview::Menu>> GtkLockdownControls::build_menu(const std::vector<webview::Submenu>& submenus) {
  // SUBMENUS is captured by value, so the job does not depend on the caller's vector.
  auto built =
      main_thread_.query<std::shared_ptr<webview::Menu>>([submenus]() -> Result<std::shared_ptr<webview::Menu>> {
        return std::shared_ptr<webview::Menu>(build_app_menu(submenus));
      });
  return built;
}

Result<std::shared_ptr<webview::Menu>> GtkLockdownControls::build_default_menu() {
  return build_menu(default_app_menu(product_name_));
}

Status GtkLockdownControls::set_app_menu(std::shared_ptr<webview::Menu> menu) {
  auto* gtk_menu = dynamic_cast<GtkAppMenu*>(menu.get());
  // A null MENU ends here too, so taking the menu away has to go through remove_app_menu.
  if (gtk_menu == nullptr) return error("not a menu of this application");
  // The captured shared_ptr keeps the menu alive until a queued job has run.
  return apply([this, menu](GtkWindow*) {
    // The gtk:: prefix is needed because the member function of the same name hides the free one.
    gtk::set_app_menu(app_, static_cast<GtkAppMenu*>(menu.get()));
    return ok_status();
  });
}

Status GtkLockdownControls::remove_app_menu() {
  return apply([this](GtkWindow*) {
    gtk::set_app_menu(app_, nullptr);
    return ok_status();
  });
}

Status GtkLockdownControls::hold_desktop(const webview::DesktopHold& hold) {
  // engage can fail, and its status goes straight to the caller, which a queued job could not
  // deliver.
  if (!main_thread_.is_main_thread()) return error("the desktop is held from the main thread only");
  GtkWindow* w = window_.widget();
  if (w == nullptr) return error(std::string(kWindowGone));
  if (hold == webview::kHoldNothing) {
    desktop_grab_.release();
    return ok_status();
  }
  return desktop_grab_.engage(app_, w, hold);
}

Status GtkLockdownControls::clear_clipboard() {
  // Going through apply ties this to a live window: once the window is gone, the selections are
  // left as they are.
  return apply([](GtkWindow*) {
    empty_selection(GDK_SELECTION_CLIPBOARD);
    // PRIMARY is filled by merely selecting text, so emptying CLIPBOARD alone would leave that
    // text ready for a middle-click paste.
    empty_selection(GDK_SELECTION_PRIMARY);
    return ok_status();
  });
}

Status GtkLockdownControls::close_other_windows() {
  return apply([this](GtkWindow*) {
    if (close_other_windows_) close_other_windows_();
    return ok_status();
  });
}

}  // namespace kestrova::gtk
