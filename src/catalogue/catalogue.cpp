#include "catalogue/catalogue.h"

#include <array>

#include "base/text.h"

namespace kestrova::catalogue {
namespace {

using namespace std::string_view_literals;

constexpr std::array kProtectedProcessNames = {
    "finder"sv,
    "dock"sv,
    "systemuiserver"sv,
    "windowserver"sv,
    "window server"sv,
    "loginwindow"sv,
    "controlcenter"sv,
    "control center"sv,
    "notificationcenter"sv,
    "notification center"sv,
    "spotlight"sv,
    "windowmanager"sv,
    "textinputmenuagent"sv,
    "universalaccessauthwarn"sv,
    "explorer"sv,
    "dwm"sv,
    "shellexperiencehost"sv,
    "startmenuexperiencehost"sv,
    "textinputhost"sv,
    "searchhost"sv,
    "searchapp"sv,
    "searchui"sv,
    "lockapp"sv,
    "logonui"sv,
    "csrss"sv,
    "winlogon"sv,
    "sihost"sv,
    "ctfmon"sv,
    "shellhost"sv,
    "applicationframehost"sv,
    "voiceover"sv,
    "narrator"sv,
    "nvda"sv,
    "jfw"sv,
    "jaws"sv,
    "zoomtext"sv,
    "zt"sv,
    "magnify"sv,
    "magnifier"sv,
    "osk"sv,
    "tabtip"sv,
};
static_assert(kProtectedProcessNames.size() == 41);

constexpr std::array kProtectedBundleIds = {
    "com.apple.finder"sv,
    "com.apple.dock"sv,
    "com.apple.systemuiserver"sv,
    "com.apple.loginwindow"sv,
    "com.apple.controlcenter"sv,
    "com.apple.notificationcenterui"sv,
    "com.apple.spotlight"sv,
    "com.apple.windowmanager"sv,
    "com.apple.voiceover"sv,
    "com.apple.assistivecontrol"sv,
    "com.freedomscientific.zoomtext"sv,
};
static_assert(kProtectedBundleIds.size() == 11);

// Linux desktops. The kernel keeps at most 15 bytes of a process name, so a
// longer program name is listed twice: whole (window class, desktop name) and
// cut to 15 bytes (what the process list shows).
constexpr std::array kLinuxProtectedProcessNames = {
    // X servers
    "xorg"sv,
    "xvfb"sv,
    "xwayland"sv,
    // window managers and compositors
    "openbox"sv,
    "mutter"sv,
    "kwin_x11"sv,
    "kwin_wayland"sv,
    "xfwm4"sv,
    "marco"sv,
    "metacity"sv,
    "muffin"sv,
    "i3"sv,
    "awesome"sv,
    "fluxbox"sv,
    "icewm"sv,
    "compiz"sv,
    "picom"sv,
    "compton"sv,
    // desktop shells, panels, desktop icons, session managers
    "gnome-shell"sv,
    "plasmashell"sv,
    "cinnamon"sv,
    "xfce4-panel"sv,
    "xfdesktop"sv,
    "lxpanel"sv,
    "lxqt-panel"sv,
    "mate-panel"sv,
    "budgie-panel"sv,
    "tint2"sv,
    "polybar"sv,
    "xfce4-session"sv,
    "gnome-session-binary"sv,
    "gnome-session-b"sv,
    "lxsession"sv,
    "ksmserver"sv,
    // notifications
    "xfce4-notifyd"sv,
    "notification-daemon"sv,
    "notification-da"sv,
    "dunst"sv,
    // assistive technology: screen reader, on-screen keyboards, magnifier, accessibility bus
    "orca"sv,
    "onboard"sv,
    "florence"sv,
    "kmag"sv,
    "at-spi-bus-launcher"sv,
    "at-spi-bus-laun"sv,
    "at-spi2-registryd"sv,
    "at-spi2-registr"sv,
    // input methods
    "ibus-daemon"sv,
    "ibus-ui-gtk3"sv,
    "ibus-x11"sv,
    "fcitx"sv,
    "fcitx5"sv,
    // keyring, authentication agents, message bus, sound, init and login
    "gnome-keyring-daemon"sv,
    "gnome-keyring-d"sv,
    "polkit-gnome-authentication-agent-1"sv,
    "polkit-gnome-au"sv,
    "lxpolkit"sv,
    "dbus-daemon"sv,
    "dbus-broker"sv,
    "dbus-broker-launch"sv,
    "dbus-broker-lau"sv,
    "pulseaudio"sv,
    "pipewire"sv,
    "pipewire-pulse"sv,
    "wireplumber"sv,
    "systemd"sv,
    "systemd-logind"sv,
    "login"sv,
    "gdm"sv,
    "gdm-x-session"sv,
    "lightdm"sv,
    "sddm"sv,
    "xdm"sv,
    // this application
    "kestrova"sv,
};

constexpr std::array kLinuxProtectedBundleIds = {
    "org.gnome.shell"sv, "org.kde.plasmashell"sv, "orca"sv, "onboard"sv, "florence"sv, "com.kestrova.app"sv,
};

constexpr std::array kScreenShareApps = {
    CatalogueRow{"zoom.us", "Zoom"},
    CatalogueRow{"zoom", "Zoom"},
    CatalogueRow{"cpthost", "Zoom"},
    CatalogueRow{"teams", "Microsoft Teams"},
    CatalogueRow{"ms-teams", "Microsoft Teams"},
    CatalogueRow{"msteams", "Microsoft Teams"},
    CatalogueRow{"microsoft teams", "Microsoft Teams"},
    CatalogueRow{"discord", "Discord"},
    CatalogueRow{"skype", "Skype"},
    CatalogueRow{"slack", "Slack"},
    CatalogueRow{"webex", "Webex"},
    CatalogueRow{"ciscowebexstart", "Webex"},
    CatalogueRow{"atmgr", "Webex"},
    CatalogueRow{"obs", "OBS Studio"},
    CatalogueRow{"obs64", "OBS Studio"},
    CatalogueRow{"obs32", "OBS Studio"},
    CatalogueRow{"streamlabs obs", "Streamlabs"},
    CatalogueRow{"streamlabs desktop", "Streamlabs"},
    CatalogueRow{"loom", "Loom"},
    CatalogueRow{"screenflow", "ScreenFlow"},
    CatalogueRow{"quicktime player", "QuickTime Player"},
    CatalogueRow{"snippingtool", "Snipping Tool"},
    CatalogueRow{"screenclippinghost", "Snipping Tool"},
    CatalogueRow{"gamebar", "Xbox Game Bar"},
    CatalogueRow{"bcastdvr", "Xbox Game Bar recording"},
    CatalogueRow{"camtasia", "Camtasia"},
    CatalogueRow{"camtasiarecorder", "Camtasia"},
    CatalogueRow{"bandicam", "Bandicam"},
    CatalogueRow{"sharex", "ShareX"},
    CatalogueRow{"kap", "Kap"},
    CatalogueRow{"cleanshot x", "CleanShot X"},
    CatalogueRow{"screen studio", "Screen Studio"},
    CatalogueRow{"snagit", "Snagit"},
    CatalogueRow{"snagit32", "Snagit"},
    CatalogueRow{"snagit64", "Snagit"},
    CatalogueRow{"snagiteditor", "Snagit"},
};
static_assert(kScreenShareApps.size() == 36);

constexpr std::array kVirtualCameraApps = {
    CatalogueRow{"manycam", "ManyCam"},
    CatalogueRow{"snap camera", "Snap Camera"},
    CatalogueRow{"snapcamera", "Snap Camera"},
    CatalogueRow{"xsplit.vcam", "XSplit VCam"},
    CatalogueRow{"xsplitvcam", "XSplit VCam"},
    CatalogueRow{"xsplit vcam", "XSplit VCam"},
    CatalogueRow{"nvidia broadcast", "NVIDIA Broadcast"},
    CatalogueRow{"nvidia broadcast ui", "NVIDIA Broadcast"},
    CatalogueRow{"mmhmm", "mmhmm"},
    CatalogueRow{"camo", "Camo"},
    CatalogueRow{"camo studio", "Camo"},
    CatalogueRow{"epoccam", "EpocCam"},
    CatalogueRow{"epoccamviewer", "EpocCam"},
    CatalogueRow{"droidcam", "DroidCam"},
    CatalogueRow{"droidcamapp", "DroidCam"},
    CatalogueRow{"droidcam client", "DroidCam"},
    CatalogueRow{"ivcam", "iVCam"},
};
static_assert(kVirtualCameraApps.size() == 17);

constexpr bool kExact = true;
constexpr bool kContains = false;
constexpr std::array kRemoteAccessTools = {
    RemoteAccessRow{"teamviewer", kContains, "TeamViewer"},
    RemoteAccessRow{"anydesk", kContains, "AnyDesk"},
    RemoteAccessRow{"rustdesk", kContains, "RustDesk"},
    RemoteAccessRow{"remoting_host", kContains, "Chrome Remote Desktop"},
    RemoteAccessRow{"remoting_me2me_host", kContains, "Chrome Remote Desktop"},
    RemoteAccessRow{"chromeremotedesktophost", kContains, "Chrome Remote Desktop"},
    RemoteAccessRow{"srserver", kExact, "Splashtop"},
    RemoteAccessRow{"splashtop", kContains, "Splashtop"},
    RemoteAccessRow{"screenconnect", kContains, "ScreenConnect"},
    RemoteAccessRow{"connectwisecontrol", kContains, "ScreenConnect"},
    RemoteAccessRow{"logmein", kContains, "LogMeIn"},
    RemoteAccessRow{"parsecd", kExact, "Parsec"},
    RemoteAccessRow{"winvnc", kContains, "VNC"},
    RemoteAccessRow{"tvnserver", kExact, "VNC"},
    RemoteAccessRow{"vncserver", kContains, "VNC"},
    RemoteAccessRow{"uvnc_service", kExact, "VNC"},
    RemoteAccessRow{"ammyy", kContains, "Ammyy Admin"},
    RemoteAccessRow{"supremo", kContains, "Supremo"},
    RemoteAccessRow{"ultraviewer", kContains, "UltraViewer"},
    RemoteAccessRow{"aeroadmin", kExact, "AeroAdmin"},
    RemoteAccessRow{"rserver3", kExact, "Radmin"},
    RemoteAccessRow{"dwagent", kExact, "DWService"},
    RemoteAccessRow{"nxserver", kExact, "NoMachine"},
    RemoteAccessRow{"zaservice", kExact, "Zoho Assist"},
    RemoteAccessRow{"quickassist", kExact, "Quick Assist"},
    RemoteAccessRow{"msra", kExact, "Windows Remote Assistance"},
    RemoteAccessRow{"screensharingd", kExact, "macOS Screen Sharing"},
};
static_assert(kRemoteAccessTools.size() == 27);

// Remote-desktop services of Linux desktops, by program file.
constexpr std::array kRemoteDesktopServices = {
    CatalogueRow{"gnome-remote-desktop-daemon", "GNOME Remote Desktop"},
    CatalogueRow{"krfb", "Krfb"},
    CatalogueRow{"krdpserver", "KRdp"},
    CatalogueRow{"wayvnc", "VNC"},
};

void drop_suffix(std::string& text, std::string_view suffix) {
  if (text.size() >= suffix.size() && std::string_view(text).ends_with(suffix)) {
    text.resize(text.size() - suffix.size());
  }
}

template <typename Range>
bool contains_exactly(const Range& range, std::string_view text) {
  for (std::string_view entry : range) {
    if (entry == text) return true;
  }
  return false;
}

}  // namespace

const std::span<const std::string_view> PROTECTED_PROCESS_NAMES{kProtectedProcessNames};
const std::span<const std::string_view> LINUX_PROTECTED_PROCESS_NAMES{kLinuxProtectedProcessNames};
const std::span<const CatalogueRow> SCREEN_SHARE_APPS{kScreenShareApps};
const std::span<const CatalogueRow> VIRTUAL_CAMERA_APPS{kVirtualCameraApps};

std::string normalize_process_name(std::string_view name) {
  std::string normalized = text::ascii_lower(text::trim_white_space(name));
  drop_suffix(normalized, ".exe");
  drop_suffix(normalized, ".app");
  return normalized;
}

bool is_protected_app(std::string_view name, std::optional<std::string_view> bundle_id) {
  const std::string normalized = normalize_process_name(name);
  if (contains_exactly(kProtectedProcessNames, normalized) ||
      contains_exactly(kLinuxProtectedProcessNames, normalized)) {
    return true;
  }
  if (bundle_id) {
    const std::string id = text::ascii_lower(*bundle_id);
    return contains_exactly(kProtectedBundleIds, id) || contains_exactly(kLinuxProtectedBundleIds, id);
  }
  return false;
}

std::optional<CatalogueMatch> classify_app(std::string_view name) {
  const std::string normalized = normalize_process_name(name);
  for (const CatalogueRow& row : kScreenShareApps) {
    if (row.key == normalized) return CatalogueMatch{AppCategory::ScreenShare, row.display_name};
  }
  for (const CatalogueRow& row : kVirtualCameraApps) {
    if (row.key == normalized) return CatalogueMatch{AppCategory::VirtualCamera, row.display_name};
  }
  return std::nullopt;
}

std::vector<std::string_view> match_remote_access_tool(std::string_view name) {
  std::string normalized = text::ascii_lower(text::trim_white_space(name));
  drop_suffix(normalized, ".exe");
  std::vector<std::string_view> names;
  if (normalized.empty()) return names;
  for (const RemoteAccessRow& row : kRemoteAccessTools) {
    const bool hit = row.exact ? normalized == row.key : normalized.find(row.key) != std::string::npos;
    if (hit) names.push_back(row.display_name);
  }
  return names;
}

std::optional<std::string_view> remote_desktop_service(std::string_view program_file) {
  for (const CatalogueRow& row : kRemoteDesktopServices) {
    if (row.key == program_file) return row.display_name;
  }
  return std::nullopt;
}

}  // namespace kestrova::catalogue
