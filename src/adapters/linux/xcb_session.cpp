#include "adapters/linux/xcb_session.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "adapters/linux/xcb_scan.h"

namespace kestrova::linux_platform {
namespace {

// How long opening the session may wait for the display.
constexpr std::chrono::milliseconds kSessionDeadline{1000};

constexpr std::array<const char*, static_cast<std::size_t>(XAtom::Count)> kAtomNames = {
    "WM_STATE",
    "WM_CLASS",
    "WM_CLIENT_MACHINE",
    "_NET_CLIENT_LIST",
    "_NET_WM_PID",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_STATE",
    "_NET_WM_STATE_SKIP_TASKBAR",
    "_NET_WM_STATE_BELOW",
    "_NET_WM_WINDOW_OPACITY",
    "_NET_CLOSE_WINDOW",
    "_NET_SUPPORTED",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_CLIENT_LEADER",
    "_GTK_APPLICATION_ID",
    "UTF8_STRING",
};

}  // namespace

XcbSession::XcbSession(xcb_connection_t* connection, int screen, std::chrono::steady_clock::time_point deadline)
    : connection_(connection), screen_(screen) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screen && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem > 0) root_ = screens.data->root;
  client_bits_ = ~setup->resource_id_mask;

  // Everything the session needs to know, in one round trip.
  std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> atom_cookies{};
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    atom_cookies[i] = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
  }
  const std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
  const xcb_intern_atom_cookie_t selection_cookie =
      xcb_intern_atom(connection_, 0, static_cast<uint16_t>(selection.size()), selection.c_str());
  // xcb's own queries of the extensions, answered before the request sent
  // after them: once that one is answered, reading them waits no more.
  xcb_prefetch_extension_data(connection_, &xcb_res_id);
  xcb_prefetch_extension_data(connection_, &xcb_randr_id);
  const xcb_get_input_focus_cookie_t sync = xcb_get_input_focus(connection_);
  // Every answer is waited for until the deadline; a display that does not
  // answer leaves the session not ready (and the rest of the replies are
  // dropped).
  std::vector<unsigned int> unread;
  for (const auto& cookie : atom_cookies) unread.push_back(cookie.sequence);
  unread.push_back(selection_cookie.sequence);
  unread.push_back(sync.sequence);
  auto wait = [&](unsigned int sequence) -> void* {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (wait_for_reply(connection_, sequence, deadline, &reply, &error) != ReplyWait::Answered) return nullptr;
    std::erase(unread, sequence);
    std::free(error);
    return reply;
  };
  auto finish = [&] {
    for (unsigned int sequence : unread) xcb_discard_reply(connection_, sequence);
  };
  for (std::size_t i = 0; i < kAtomNames.size(); ++i) {
    ReplyPtr<xcb_intern_atom_reply_t> reply(static_cast<xcb_intern_atom_reply_t*>(wait(atom_cookies[i].sequence)));
    if (!reply) {
      finish();
      return;
    }
    atoms_[i] = reply->atom;
  }
  ReplyPtr<xcb_intern_atom_reply_t> selection_reply(
      static_cast<xcb_intern_atom_reply_t*>(wait(selection_cookie.sequence)));
  ReplyPtr<xcb_get_input_focus_reply_t> synced(static_cast<xcb_get_input_focus_reply_t*>(wait(sync.sequence)));
  if (!selection_reply || !synced) {
    finish();
    return;
  }
  compositing_selection_ = selection_reply->atom;
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(connection_, &xcb_res_id);
  xres_ = res != nullptr && res->present;
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
  if (randr != nullptr && randr->present) {
    const unsigned int version_sequence = xcb_randr_query_version(connection_, 1, 5).sequence;
    unread.push_back(version_sequence);
    ReplyPtr<xcb_randr_query_version_reply_t> version(
        static_cast<xcb_randr_query_version_reply_t*>(wait(version_sequence)));
    if (!version) {
      finish();
      return;
    }
    randr_monitors_ = version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 5);
  }
  ready_ = true;
}

XcbSession::~XcbSession() { xcb_disconnect(connection_); }

std::shared_ptr<const XcbSession> x11_session(bool* no_answer) {
  static std::mutex mutex;
  // Never destroyed: detached watch and closing threads may still ask for it
  // while the process exits.
  static auto& held = *new std::shared_ptr<const XcbSession>();
  std::lock_guard lock(mutex);
  if (held && !held->failed()) return held;
  held.reset();
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  held = std::make_shared<const XcbSession>(connection, screen, std::chrono::steady_clock::now() + kSessionDeadline);
  if (held->root() == 0 || !held->ready()) {
    if (no_answer != nullptr) *no_answer = held->root() != 0;
    held.reset();
    return nullptr;
  }
  return held;
}

xcb_get_property_cookie_t request_property(XcbScan& scan, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                           uint32_t length) {
  return scan.sent(xcb_get_property(scan.connection(), 0, window, property, type, 0, length));
}

std::optional<std::vector<uint32_t>> cardinal_list(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
  if (reply == nullptr || reply->type != type || reply->format != 32) return std::nullopt;
  const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / 4;
  return std::vector<uint32_t>(items, items + std::max(count, 0));
}

std::optional<std::string> text_property(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
  if (reply == nullptr || reply->type != type || reply->format != 8) return std::nullopt;
  const auto* text = static_cast<const char*>(xcb_get_property_value(reply));
  return std::string(text, static_cast<std::size_t>(std::max(xcb_get_property_value_length(reply), 0)));
}

WindowClass parse_window_class(std::string_view text) {
  WindowClass parsed;
  const std::size_t end_of_instance = text.find('\0');
  parsed.instance = std::string(text.substr(0, end_of_instance));
  if (end_of_instance != std::string_view::npos) {
    const std::string_view rest = text.substr(end_of_instance + 1);
    parsed.name = std::string(rest.substr(0, rest.find('\0')));
  }
  return parsed;
}

ClientPids::ClientPids(XcbScan& scan) : scan_(scan) {
  if (!scan_.session().has_xres()) return;
  // A spec without a client asks about every client at once.
  xcb_res_client_id_spec_t every{0, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  cookie_ = scan_.sent(xcb_res_query_client_ids(scan_.connection(), 1, &every));
}

void ClientPids::read() {
  if (!cookie_) return;
  ReplyPtr<xcb_res_query_client_ids_reply_t> reply = scan_.reply<xcb_res_query_client_ids_reply_t>(*cookie_);
  cookie_.reset();
  if (!reply) return;
  answered_ = true;
  for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
       xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) == 0) continue;
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    const uint32_t pid = *xcb_res_client_id_value_value(it.data);
    if (pid > 0 && pid <= 0x7fffffffu) pids_.emplace_back(it.data->spec.client, static_cast<int32_t>(pid));
  }
  std::sort(pids_.begin(), pids_.end());
}

std::vector<int32_t> ClientPids::all() const {
  std::vector<int32_t> pids;
  pids.reserve(pids_.size());
  // The server's own client (resource base 0) is the X server itself, not a
  // program connected to it.
  for (const auto& [base, pid] : pids_) {
    if (base != 0) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

int32_t ClientPids::pid_of(xcb_window_t window) const {
  const uint32_t base = window & scan_.session().client_bits();
  const auto found = std::lower_bound(pids_.begin(), pids_.end(), std::pair<uint32_t, int32_t>{base, 0});
  return found != pids_.end() && found->first == base ? found->second : 0;
}

}  // namespace kestrova::linux_platform
