#include "adapters/linux/process_code.h"

#include <algorithm>
#include <array>

#include "adapters/linux/proc_text.h"

namespace kestrova::linux_platform {
namespace {

using namespace std::string_view_literals;

// What a process's environment may carry and still be vouched for: the
// names a desktop session, its service manager, a display manager, a
// terminal and a login shell set, none of which makes a program load code
// or run a script. Judged by names allowed, not by names known to load
// code: the manager's environment (environment.d, `systemctl --user
// set-environment`, `dbus-update-activation-environment`) reaches every
// service, and the variables that load code are many and keep growing
// (LD_PRELOAD, PYTHONPATH, GJS_PATH, BASH_ENV, exported bash functions,
// PS4 with SHELLOPTS, Vulkan layers, GIO modules ...). One table; a
// variable with no value counts as absent.
struct AllowedVariable {
  std::string_view name;
  bool prefix = false;  // the name and anything after it
  // Allowed only as a list of plain names (no "/"): it picks among modules
  // in the system's module folders (sessions set GTK_MODULES to
  // "canberra-gtk-module" and the like), and a module found anywhere else
  // would be a library, judged like every file mapped executable.
  bool names_only = false;
};
constexpr std::array kAllowedVariables = {
    // The login: account, shell, paths, language, terminal.
    AllowedVariable{"PATH"},
    AllowedVariable{"HOME"},
    AllowedVariable{"USER"},
    AllowedVariable{"LOGNAME"},
    AllowedVariable{"USERNAME"},
    AllowedVariable{"SHELL"},
    AllowedVariable{"PWD"},
    AllowedVariable{"OLDPWD"},
    AllowedVariable{"SHLVL"},
    AllowedVariable{"_"},
    AllowedVariable{"MAIL"},
    AllowedVariable{"HOSTNAME"},
    AllowedVariable{"TZ"},
    AllowedVariable{"LANG"},
    AllowedVariable{"LANGUAGE"},
    AllowedVariable{"LC_", true},
    AllowedVariable{"TERM"},
    AllowedVariable{"COLORTERM"},
    AllowedVariable{"TERM_PROGRAM", true},
    AllowedVariable{"VTE_VERSION"},
    AllowedVariable{"NO_COLOR"},
    AllowedVariable{"MOTD_SHOWN"},
    AllowedVariable{"DEBUGINFOD_URLS"},
    // The session: display, bus, session manager, agents, desktop names.
    AllowedVariable{"XDG_", true},
    AllowedVariable{"DISPLAY"},
    AllowedVariable{"WAYLAND_DISPLAY"},
    AllowedVariable{"XAUTHORITY"},
    AllowedVariable{"XAUTHLOCALHOSTNAME"},
    AllowedVariable{"WINDOWPATH"},
    AllowedVariable{"SESSION_MANAGER"},
    AllowedVariable{"DESKTOP_SESSION"},
    AllowedVariable{"GDMSESSION"},
    AllowedVariable{"GDM_LANG"},
    AllowedVariable{"DBUS_SESSION_BUS_ADDRESS"},
    AllowedVariable{"DBUS_STARTER_ADDRESS"},
    AllowedVariable{"DBUS_STARTER_BUS_TYPE"},
    AllowedVariable{"SSH_AUTH_SOCK"},
    AllowedVariable{"SSH_AGENT_PID"},
    AllowedVariable{"SSH_AGENT_LAUNCHER"},
    AllowedVariable{"GPG_AGENT_INFO"},
    AllowedVariable{"GNOME_", true},  // session id, setup display, shell mode, keyring, terminal
    AllowedVariable{"KDE_", true},    // full session, session version and uid, applications as scopes
    AllowedVariable{"PLASMA_USE_QT_SCALING"},
    AllowedVariable{"SWAYSOCK"},
    AllowedVariable{"I3SOCK"},
    AllowedVariable{"WLR_", true},  // the wlroots compositor's backend and renderer
    AllowedVariable{"LIBSEAT_BACKEND"},
    AllowedVariable{"DESKTOP_STARTUP_ID"},
    AllowedVariable{"DESKTOP_AUTOSTART_ID"},
    AllowedVariable{"GIO_LAUNCHED_DESKTOP_FILE"},
    AllowedVariable{"GIO_LAUNCHED_DESKTOP_FILE_PID"},
    AllowedVariable{"BAMF_DESKTOP_FILE_HINT"},
    // The service manager's own, for the services it starts.
    AllowedVariable{"INVOCATION_ID"},
    AllowedVariable{"JOURNAL_STREAM"},
    AllowedVariable{"MANAGERPID"},
    AllowedVariable{"MAINPID"},
    AllowedVariable{"SYSTEMD_EXEC_PID"},
    AllowedVariable{"NOTIFY_SOCKET"},
    AllowedVariable{"WATCHDOG_PID"},
    AllowedVariable{"WATCHDOG_USEC"},
    AllowedVariable{"LISTEN_PID"},
    AllowedVariable{"LISTEN_FDS"},
    AllowedVariable{"LISTEN_FDNAMES"},
    AllowedVariable{"MEMORY_PRESSURE_WATCH"},
    AllowedVariable{"MEMORY_PRESSURE_WRITE"},
    AllowedVariable{"TRIGGER_", true},
    AllowedVariable{"MONITOR_", true},
    AllowedVariable{"EXIT_CODE"},
    AllowedVariable{"EXIT_STATUS"},
    AllowedVariable{"SERVICE_RESULT"},
    AllowedVariable{"RUNTIME_DIRECTORY"},
    AllowedVariable{"STATE_DIRECTORY"},
    AllowedVariable{"CACHE_DIRECTORY"},
    AllowedVariable{"LOGS_DIRECTORY"},
    AllowedVariable{"CONFIGURATION_DIRECTORY"},
    AllowedVariable{"CREDENTIALS_DIRECTORY"},
    // Input methods and accessibility: modules picked by name.
    AllowedVariable{"IM_CONFIG_PHASE"},
    AllowedVariable{"IM_CONFIG_CHECK_ENV"},
    AllowedVariable{"XMODIFIERS"},
    AllowedVariable{"GTK_IM_MODULE", false, true},
    AllowedVariable{"QT_IM_MODULE", false, true},
    AllowedVariable{"CLUTTER_IM_MODULE", false, true},
    AllowedVariable{"SDL_IM_MODULE", false, true},
    AllowedVariable{"QT_ACCESSIBILITY"},
    AllowedVariable{"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"},
    AllowedVariable{"ACCESSIBILITY_ENABLED"},
    AllowedVariable{"NO_AT_BRIDGE"},
    AllowedVariable{"GTK_A11Y"},
    // Toolkits: backends, scaling, themes, modules and plugins by name.
    AllowedVariable{"GTK_MODULES", false, true},
    AllowedVariable{"GTK3_MODULES", false, true},
    AllowedVariable{"GDK_BACKEND"},
    AllowedVariable{"GDK_SCALE"},
    AllowedVariable{"GDK_DPI_SCALE"},
    AllowedVariable{"GTK_CSD"},
    AllowedVariable{"GTK_THEME"},
    AllowedVariable{"GTK_OVERLAY_SCROLLING"},
    AllowedVariable{"GTK_USE_PORTAL"},
    AllowedVariable{"GSETTINGS_BACKEND", false, true},
    AllowedVariable{"QT_QPA_PLATFORM", false, true},
    AllowedVariable{"QT_QPA_PLATFORMTHEME", false, true},
    AllowedVariable{"QT_STYLE_OVERRIDE", false, true},
    AllowedVariable{"QT_AUTO_SCREEN_SCALE_FACTOR"},
    AllowedVariable{"QT_SCALE_FACTOR"},
    AllowedVariable{"QT_SCREEN_SCALE_FACTORS"},
    AllowedVariable{"QT_ENABLE_HIGHDPI_SCALING"},
    AllowedVariable{"QT_WAYLAND_DISABLE_WINDOWDECORATION"},
    AllowedVariable{"CLUTTER_BACKEND"},
    AllowedVariable{"SDL_VIDEODRIVER"},
    AllowedVariable{"MOZ_ENABLE_WAYLAND"},
    AllowedVariable{"_JAVA_AWT_WM_NONREPARENTING"},
    AllowedVariable{"XCURSOR_THEME"},
    AllowedVariable{"XCURSOR_SIZE"},
    AllowedVariable{"XKB_DEFAULT_", true},
    AllowedVariable{"G_MESSAGES_DEBUG"},
    AllowedVariable{"G_FILENAME_ENCODING"},
    AllowedVariable{"G_BROKEN_FILENAMES"},
    // Sound and speech.
    AllowedVariable{"PULSE_SERVER"},
    AllowedVariable{"PULSE_RUNTIME_PATH"},
    AllowedVariable{"PIPEWIRE_RUNTIME_DIR"},
    AllowedVariable{"PIPEWIRE_REMOTE"},
    AllowedVariable{"PIPEWIRE_LATENCY"},
    AllowedVariable{"SPEECHD_ADDRESS"},
    // Python's switches that load nothing (Python is never vouched for as
    // the user's anyway: see interpreters below).
    AllowedVariable{"PYTHONDONTWRITEBYTECODE"},
    AllowedVariable{"PYTHONUNBUFFERED"},
    // This application's own settings and test hooks: no loader reads them.
    AllowedVariable{"KESTROVA_", true},
};

}  // namespace

std::optional<std::string_view> code_variable(std::string_view environ) {
  for (std::string_view entry : split_cmdline(environ)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos || equals + 1 == entry.size()) continue;
    const std::string_view name = entry.substr(0, equals);
    const bool plain_names = entry.find('/', equals) == std::string_view::npos;
    const bool allowed = std::any_of(kAllowedVariables.begin(), kAllowedVariables.end(), [&](const AllowedVariable& v) {
      const bool named = v.prefix ? name.starts_with(v.name) : name == v.name;
      return named && (!v.names_only || plain_names);
    });
    if (!allowed) return name;
  }
  return std::nullopt;
}

namespace {

// The engines that compile to memory: WebKit's JavaScriptCore (in every
// program of the web view, the UI process included, and the web view's own
// helper processes), SpiderMonkey (GNOME Shell, Firefox), V8 (Chromium),
// the QML engine (KWin, Plasma's shell), and the software GL renderer's
// shader compiler (llvmpipe) in the X servers and compositors that draw with
// GL (Xwayland and Xorg through glamor, mutter). Names as the program files
// are called; shells and interpreters that also compile (node, gjs, java)
// are runners, never vouched for whatever their memory holds.
constexpr std::array kCodeGenerators = {
    "WebKitWebProcess"sv, "WebKitNetworkProcess"sv, "WebKitGPUProcess"sv, "gnome-shell"sv, "mutter"sv,
    "firefox"sv,          "firefox-esr"sv,          "chromium"sv,         "chrome"sv,      "kwin_wayland"sv,
    "kwin_x11"sv,         "plasmashell"sv,          "Xwayland"sv,         "Xorg"sv,
};

}  // namespace

bool generates_code(std::string_view name) {
  return std::find(kCodeGenerators.begin(), kCodeGenerators.end(), name) != kCodeGenerators.end();
}

}  // namespace kestrova::linux_platform
