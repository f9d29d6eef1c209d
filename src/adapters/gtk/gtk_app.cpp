/*
 * Runs the program as a single GtkApplication and carries traffic both ways between its web view
 * and the listener. run() registers the application, and in the primary instance that emits
 * startup, which sets up the URI schemes and then builds the main window. From then on, GLib and
 * WebKit signals reach the listener through the static callbacks. Events for pages go the other
 * way: emit_to and emit_all post to the main thread, where deliver() checks the committed page and
 * evaluates a script in it. The window map is guarded by a mutex.
 */
#include "adapters/gtk/gtk_app.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "adapters/gtk/asset_scheme.h"
#include "adapters/gtk/gtk_lockdown_controls.h"
#include "adapters/gtk/gtk_lockdown_menu.h"
#include "adapters/gtk/gtk_lockdown_window_events.h"
#include "adapters/gtk/web_process_guard.h"
#include "adapters/gtk/window_style.h"

namespace kestrova::gtk {

namespace {

constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 820;
constexpr int kMinWidth = 400;
constexpr int kMinHeight = 560;
constexpr const char* kWindowKey = "kestrova-window";

// Top frame only, so embedded frames do not get the script, and at document start, so it runs
// before the page's own scripts. The two null lists put no restriction on which addresses it runs
// for. The manager takes its own reference, hence the unref.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// Why no window can open, when GTK cannot open a display: GTK's own word is
// a bare "cannot open display:", which leaves people guessing what is
// missing. A Wayland compositor may be found without WAYLAND_DISPLAY (its
// default socket), so the toolkit is asked first.
std::optional<std::string> display_problem(int& argc, char**& argv) {
  // Both arguments are references because GTK removes the options it recognises, and run() later
  // passes what is left to g_application_run. On success this also leaves GTK initialised.
  if (gtk_init_check(&argc, &argv)) return std::nullopt;
  auto value = [](const char* name) -> std::string {
    const char* text = std::getenv(name);
    return text != nullptr ? text : "";
  };
  const std::string x11 = value("DISPLAY");
  const std::string wayland = value("WAYLAND_DISPLAY");
  if (x11.empty() && wayland.empty()) {
    return "there is no display to open the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set.\n"
           "Start it from a desktop session, or over ssh -X.";
  }
  // With DISPLAY=:0 and no WAYLAND_DISPLAY the bracket reads "DISPLAY=:0; WAYLAND_DISPLAY is not
  // set". With both set, the two values are joined by a comma and nothing follows them.
  std::string set;
  if (!x11.empty()) set += "DISPLAY=" + x11;
  if (!wayland.empty()) set += std::string(set.empty() ? "" : ", ") + "WAYLAND_DISPLAY=" + wayland;
  std::string unset = x11.empty() ? "DISPLAY is not set" : wayland.empty() ? "WAYLAND_DISPLAY is not set" : "";
  return "the display could not be opened (" + set + (unset.empty() ? "" : "; " + unset) +
         "): is that desktop session running, and may this user use it?";
}

// Whether an instance of the application runs in this session (its id is
// owned on the session bus): a new launch then only hands its links over.
bool primary_instance_running(const std::string& application_id) {
  // Any failure here, whether no session bus or no usable reply, counts as "not running", so run()
  // goes on to check the display as a first launch would.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  // The call takes over the floating argument tuple, so only the reply has to be released. A reply
  // of another type than (b) comes back as null.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "NameHasOwner", g_variant_new("(s)", application_id.c_str()), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

// Static functions with the C signatures GLib expects; the data pointer is the GtkApp given at
// connection. Exceptions are caught inside them because unwinding through GLib's C frames is
// undefined.
struct GtkApp::Callbacks {
  static void startup(GApplication*, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    gdk_set_program_class(g_get_prgname());
    fix_window_style();
    try {
      // The schemes must be registered before the window is created, since creating it already
      // starts loading the start page.
      self->set_up_web_context();
      self->create_main_window();
    } catch (const std::exception& e) {
      self->setup_error_ = e.what();
    } catch (...) {
      self->setup_error_ = "unknown error";
    }
    // Holding the application keeps startup from racing to an exit; quitting
    // here ends run() with the set-up error.
    if (!self->setup_error_.empty()) {
      // The listener is not told that the application started. run() finds the stored message once
      // the main loop has returned and turns it into exit status 1.
      g_application_quit(G_APPLICATION(self->application_));
      return;
    }
    try {
      self->listener_->started();
    } catch (...) {
    }
  }

  static void activate(GApplication*, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    try {
      self->listener_->activated();
    } catch (...) {
    }
  }

  static void open(GApplication*, GFile** files, gint count, gchar*, gpointer data) {
    auto* self = static_cast<GtkApp*>(data);
    std::vector<std::string> links;
    for (gint i = 0; i < count; ++i) {
      // GLib hands over an allocated string, which is copied into the vector and then freed. The
      // GFile array itself stays GLib's.
      char* uri = g_file_get_uri(files[i]);
      links.emplace_back(uri != nullptr ? uri : "");
      g_free(uri);
    }
    try {
      self->listener_->links_opened(links);
    } catch (...) {
    }
  }

  static void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // A load goes through several events; reacting to the first one alone gives the listener one
    // call per load, before the new page is committed.
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* self = static_cast<GtkApp*>(data);
    try {
      GtkShellWindow* window = self->window_for(view);
      if (window != nullptr) self->listener_->page_load_started(*window);
    } catch (...) {
    }
  }

  static void ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<GtkApp*>(data)->handle_ipc(request);
  }
};

GtkApp::GtkApp() = default;

// The pointer is still null if run() was not called or the application id was refused.
GtkApp::~GtkApp() {
  if (application_ != nullptr) g_object_unref(application_);
}

int GtkApp::run(int argc, char** argv, webview::ShellContent content, webview::Listener& listener) {
  content_ = std::move(content);
  listener_ = &listener;
  // The window's class on X11 and its app_id on Wayland are the application
  // id, which also names the desktop entry: docks and desktops then match the
  // window to the entry (StartupWMClass) instead of to the executable's name.
  // The class itself is set at startup: GTK's initialisation overwrites it.
  g_set_prgname(content_.application_id.c_str());
  application_ = gtk_application_new(content_.application_id.c_str(), G_APPLICATION_HANDLES_OPEN);
  if (application_ == nullptr) {
    std::fprintf(stderr, "error while building the Kestrova app: invalid application id\n");
    return 1;
  }
  // Connected before registration, because a primary instance emits startup from inside
  // g_application_register; a later handler would miss it and no window would be built.
  g_signal_connect(application_, "startup", G_CALLBACK(Callbacks::startup), this);
  g_signal_connect(application_, "activate", G_CALLBACK(Callbacks::activate), this);
  g_signal_connect(application_, "open", G_CALLBACK(Callbacks::open), this);

  // Registering starts the instance that opens the window, and GTK's start
  // needs a display: say what is missing before, unless the launch only
  // hands its links to a running instance.
  if (!primary_instance_running(content_.application_id)) {
    if (auto problem = display_problem(argc, argv)) {
      std::fprintf(stderr, "%s cannot open its window: %s\n", content_.product_name.c_str(), problem->c_str());
      return 1;
    }
  }
  GError* err = nullptr;
  // When this returns in a primary instance, startup has already run and the window exists or
  // setup_error_ is set. In a second instance no startup is emitted, so no window is built.
  if (!g_application_register(G_APPLICATION(application_), nullptr, &err)) {
    std::fprintf(stderr, "error while building the Kestrova app: %s\n", err != nullptr ? err->message : "");
    g_clear_error(&err);
    return 1;
  }
  // Links on the command line arrive as the open signal, a launch without them as activate. A
  // second instance has these sent to the primary one instead.
  int status = g_application_run(G_APPLICATION(application_), argc, argv);
  main_thread_.stop();
  // A set-up error takes precedence over the status, since quitting from startup does not by
  // itself make the status a failure.
  if (!setup_error_.empty()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", setup_error_.c_str());
    return 1;
  }
  return status;
}

void GtkApp::set_up_web_context() {
  WebKitWebContext* context = webkit_web_context_get_default();
  guard_web_processes(context);
  register_asset_scheme(context, content_.asset_scheme, *listener_);
  webkit_web_context_register_uri_scheme(context, "ipc", Callbacks::ipc_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure keeps requests to ipc from being treated as mixed content on a secure page;
  // CORS-enabled lets pages of another origin make them at all.
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
}

void GtkApp::create_main_window() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const auto& source : content_.page_scripts) add_top_frame_script(manager, source);

  // The content manager and the context can be set only while the view is constructed, so they are
  // passed as properties here. The view keeps its own reference to the manager.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, "web-context",
                                            webkit_web_context_get_default(), nullptr));
  g_object_unref(manager);
  // Software rendering: accelerated compositing draws nothing on displays
  // without a usable GPU (a blank window under Xvfb).
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* window = gtk_application_window_new(application_);
  gtk_window_set_title(GTK_WINDOW(window), content_.product_name.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // Only the minimum size is read, as the mask says; the other fields of the geometry are ignored.
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  std::string label(content_.main_window);
  auto wrapper = std::make_unique<GtkShellWindow>(label, main_thread_);
  wrapper->attach(GTK_WINDOW(window), view);
  // A borrowed pointer that leads signal handlers from the view back to its wrapper through
  // window_for(). The windows_ map owns the wrapper, and moving the unique_ptr into it leaves the
  // address unchanged.
  g_object_set_data(G_OBJECT(view), kWindowKey, wrapper.get());
  {
    std::lock_guard lock(windows_mutex_);
    windows_[label] = std::move(wrapper);
  }
  // Must exist before attach_lockdown, whose controls call close_all() on it, and before
  // navigation signals are connected, which use open_second_window_. That function is a member
  // because its address is handed over.
  second_windows_ = std::make_unique<SecondWindows>(*listener_);
  open_second_window_ = [this](WebKitWebView* opener) { return second_windows_->open(opener); };
  attach_lockdown(*find_shell_window(label));
  track_committed_page(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::load_changed), this);
  connect_navigation_signals(view, listener_, NavigationRole::MainWindow, &open_second_window_);

  // Loading comes last: had it begun before the commit tracking and the signal handlers were in
  // place, the first page could be missed, and deliver() drops events for a view without a known
  // page.
  webkit_web_view_load_uri(view, content_.start_url.c_str());
  gtk_widget_show_all(window);
}

GtkShellWindow* GtkApp::find_shell_window(std::string_view label) {
  // The downcast holds because the map stores GtkShellWindow objects and nothing else.
  return static_cast<GtkShellWindow*>(find_window(label));
}

void GtkApp::attach_lockdown(GtkShellWindow& window) {
  // The events object and the menu code refer to the controls and the window by reference. Moving
  // the unique_ptr into the window at the end changes the owner, not the address, so those
  // references stay good.
  auto controls = std::make_unique<GtkLockdownControls>(window, application_, main_thread_, content_.product_name,
                                                        [this] { second_windows_->close_all(); });
  // Connected before anything else on the window: the close refusal of a
  // test must run first.
  lockdown_events_.push_back(std::make_unique<GtkLockdownWindowEvents>(
      *controls, [this, &window](webview::WindowEvent& event) { listener_->window_event(window, event); }));
  install_menu_actions(
      application_, [&window] { return window.shell_web_view().widget(); },
      [this] {
        request_application_exit(application_, [this](webview::RunEvent& event) { listener_->run_event(event); });
      });
  auto menu = build_app_menu(default_app_menu(content_.product_name));
  set_app_menu(application_, menu.get());
  // The application was given a raw pointer to this menu, so the object is kept here.
  default_menu_ = std::move(menu);
  window.set_lockdown_controls(std::move(controls));
}

webview::Window* GtkApp::find_window(std::string_view label) {
  // The lock covers the lookup, not the use of the returned pointer. An unknown label gives null.
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkShellWindow* GtkApp::window_for(WebKitWebView* view) {
  // Null for a view that was not tagged with the window key, so callers must check.
  return view == nullptr ? nullptr : static_cast<GtkShellWindow*>(g_object_get_data(G_OBJECT(view), kWindowKey));
}

void GtkApp::emit_to(std::string_view window_label, std::string_view name, std::string payload_json) {
  if (!webview::is_valid_event_name(name)) return;
  // The views are copied into strings because the caller's text may be gone when the task runs.
  // The window is looked up then too, and an event for a label no longer known is dropped.
  main_thread_.post(
      [this, label = std::string(window_label), name = std::string(name), payload = std::move(payload_json)] {
        auto* window = static_cast<GtkShellWindow*>(find_window(label));
        if (window != nullptr) deliver(*window, name, payload);
      });
}

void GtkApp::emit_all(std::string_view name, std::string payload_json) {
  if (!webview::is_valid_event_name(name)) return;
  main_thread_.post([this, name = std::string(name), payload = std::move(payload_json)] {
    // The pointers are collected under the lock and used after it is released: deliver() calls the
    // listener, and a find_window() from there would deadlock on this non-recursive mutex.
    std::vector<GtkShellWindow*> windows;
    {
      std::lock_guard lock(windows_mutex_);
      for (auto& [label, window] : windows_) windows.push_back(window.get());
    }
    for (auto* window : windows) deliver(*window, name, payload);
  });
}

void GtkApp::deliver(GtkShellWindow& window, const std::string& name, const std::string& payload) {
  WebKitWebView* view = window.shell_web_view().widget();
  if (view == nullptr) return;
  // The page is judged when the event is handed to it, not when it was sent,
  // and as the page on screen, not the one that may be loading.
  const auto uri = committed_page(view);
  // Before the first commit the event is dropped, not queued. The same happens when the address
  // does not parse or the listener refuses the page for this window.
  if (!uri) return;
  auto page = url::parse(*uri);
  if (!page || !listener_->page_receives_events(window.label(), *page)) return;
  std::string script = listener_->event_script(name, payload);
  // Runs asynchronously with no callback, so a script error in the page is not reported back to
  // the sender.
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Status GtkApp::open_uri(std::string_view uri) {
  if (test_session_) return error("the test session hands no link to the desktop");
  // GIO needs a null-terminated string, which a string_view does not promise.
  std::string text(uri);
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &err)) return ok_status();
  std::string message = err != nullptr ? err->message : "cannot open " + text;
  g_clear_error(&err);
  return error(message);
}

}  // namespace kestrova::gtk
