#include "adapters/linux/pipewire_screen_captures.h"

#include "adapters/linux/unix_sockets.h"

#include <pipewire/pipewire.h>
#include <spa/utils/dict.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// PipeWire's method macros (pw_core_add_listener, pw_core_sync...) are GNU
// statement expressions, which clang's -Wpedantic names at each use.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrova::linux_platform {

namespace {

// How often the loop thread looks for a server it does not have.
constexpr long kRetrySeconds = 2;
// How long remove_link waits for the server's answer.
constexpr int64_t kAnswerNanoseconds = 2'000'000'000;

template <typename T>
std::optional<T> dict_number(const spa_dict* props, const char* key) {
  const char* text = props ? spa_dict_lookup(props, key) : nullptr;
  if (!text) return std::nullopt;
  std::string_view view(text);
  T value{};
  auto [end, ec] = std::from_chars(view.data(), view.data() + view.size(), value);
  if (ec != std::errc() || end != view.data() + view.size()) return std::nullopt;
  return value;
}

void init_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// Everything below runs on the loop thread (with the loop's lock held) unless
// it says otherwise. The picture has its own mutex so that readers never wait
// for the loop.
namespace {

// One PipeWire server's connection and its part of the picture. Object ids
// are the server's own; the picture tells servers apart by a slot in the
// ids' top byte (slot 0, the server the environment names, keeps its ids).
struct Server {
  PipeWireScreenCaptures::Impl* owner = nullptr;
  uint32_t slot = 0;
  std::string path;  // the socket; empty: libpipewire's default
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook core_listener{};
  spa_hook registry_listener{};
  bool broken = false;  // the connection failed; dropped at the next retry
  // The round trip that follows the registry's first listing: this server's
  // picture is whole once it is answered.
  int listing_seq = -1;
  // remove_link's round trip.
  int pending_seq = -1;
  bool pending_done = false;
  std::string pending_error;

  // Under the owner's picture mutex.
  bool available = false;
  std::map<uint32_t, ports::MediaNode> nodes;
  std::map<uint32_t, ports::MediaClient> clients;
  std::map<uint32_t, ports::MediaLink> links;
};

constexpr uint32_t kSlotShift = 24;
constexpr uint32_t kLocalIds = (1U << kSlotShift) - 1;
constexpr uint32_t kSlots = 256;

// The socket the environment names, as libpipewire finds it: PIPEWIRE_REMOTE
// (else "pipewire-0"), in PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR, unless
// it is an absolute path.
std::string environment_remote_path() {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
  if (name.starts_with('/')) return name;
  for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* folder = std::getenv(variable);
    if (folder != nullptr && *folder == '/') return std::string(folder) + "/" + name;
  }
  return {};
}

}  // namespace

struct PipeWireScreenCaptures::Impl {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  spa_source* retry_timer = nullptr;
  std::string environment_path;

  // The servers by slot; changed on the loop thread under picture_mutex.
  mutable std::mutex picture_mutex;
  std::map<uint32_t, std::unique_ptr<Server>> servers;

  // The user's servers as last found, and the listening sockets they were
  // found among: the descriptors are read again only when those change.
  std::vector<uint64_t> last_candidates;
  std::vector<std::string> found_paths;

  std::mutex listener_mutex;
  std::function<void()> listener;

  void notify() {
    std::lock_guard lock(listener_mutex);
    if (listener) listener();
  }

  // Found (the first listing is in) or lost (its picture is emptied).
  void set_available(Server& server, bool now) {
    {
      std::lock_guard lock(picture_mutex);
      if (server.available == now && (now || (server.nodes.empty() && server.clients.empty() && server.links.empty())))
        return;
      server.available = now;
      if (!now) {
        server.nodes.clear();
        server.clients.clear();
        server.links.clear();
      }
    }
    notify();
  }

  static void on_global(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
                        const spa_dict* props) {
    auto* server = static_cast<Server*>(data);
    if (!type || id > kLocalIds) return;
    {
      std::lock_guard lock(server->owner->picture_mutex);
      if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* media_class = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
        server->nodes[id] = ports::MediaNode{id, dict_number<uint32_t>(props, PW_KEY_CLIENT_ID).value_or(0),
                                             media_class ? media_class : ""};
      } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        server->clients[id] = ports::MediaClient{id, dict_number<int32_t>(props, PW_KEY_SEC_PID)};
      } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        server->links[id] = ports::MediaLink{id, dict_number<uint32_t>(props, PW_KEY_LINK_OUTPUT_NODE).value_or(0),
                                             dict_number<uint32_t>(props, PW_KEY_LINK_INPUT_NODE).value_or(0)};
      } else {
        return;
      }
    }
    server->owner->notify();
  }

  static void on_global_remove(void* data, uint32_t id) {
    auto* server = static_cast<Server*>(data);
    {
      std::lock_guard lock(server->owner->picture_mutex);
      if (server->nodes.erase(id) + server->clients.erase(id) + server->links.erase(id) == 0) return;
    }
    server->owner->notify();
  }

  static void on_done(void* data, uint32_t id, int seq) {
    auto* server = static_cast<Server*>(data);
    if (id == PW_ID_CORE && seq == server->listing_seq) {
      server->listing_seq = -1;
      server->owner->set_available(*server, true);
    }
    if (id == PW_ID_CORE && seq == server->pending_seq) {
      server->pending_done = true;
      pw_thread_loop_signal(server->owner->loop, false);
    }
  }

  static void on_error(void* data, uint32_t id, int seq, int res, const char* message) {
    auto* server = static_cast<Server*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
      // The server went away: forget its picture; the retry timer reconnects.
      server->broken = true;
      server->owner->set_available(*server, false);
      server->pending_error = "the media server went away";
      server->pending_done = true;
      pw_thread_loop_signal(server->owner->loop, false);
      return;
    }
    if (server->pending_seq >= 0 && !server->pending_done) {
      server->pending_error = message ? message : std::strerror(-res);
      (void)seq;
    }
  }

  static void disconnect(Server& server) {
    if (server.registry) {
      spa_hook_remove(&server.registry_listener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(server.registry));
      server.registry = nullptr;
    }
    if (server.core) {
      spa_hook_remove(&server.core_listener);
      pw_core_disconnect(server.core);
      server.core = nullptr;
    }
    server.broken = false;
    server.listing_seq = -1;
  }

  void connect(Server& server) {
    if (server.slot == 0) {
      server.core = pw_context_connect(context, nullptr, 0);
    } else {
      // libpipewire lets PIPEWIRE_REMOTE override the name it is given, so
      // the socket is connected here and handed over.
      const int fd = connect_socket(server.path);
      if (fd < 0) return;
      server.core = pw_context_connect_fd(context, fd, nullptr, 0);
    }
    if (!server.core) return;
    static const pw_core_events core_events = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.done = on_done;
      events.error = on_error;
      return events;
    }();
    static const pw_registry_events registry_events = [] {
      pw_registry_events events{};
      events.version = PW_VERSION_REGISTRY_EVENTS;
      events.global = on_global;
      events.global_remove = on_global_remove;
      return events;
    }();
    pw_core_add_listener(server.core, &server.core_listener, &core_events, &server);
    server.registry = pw_core_get_registry(server.core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(server.registry, &server.registry_listener, &registry_events, &server);
    server.listing_seq = pw_core_sync(server.core, PW_ID_CORE, 0);
  }

  // The user's other PipeWire servers: listening sockets in the user's
  // runtime folders (this process's and the login's, /run/user/UID) with the
  // lock file PipeWire keeps beside them, held by a process of the user's
  // running pipewire. A server the environment does not name (a second one
  // started as a decoy, or the session's own when the environment names the
  // decoy) is read all the same.
  std::vector<std::string> runtime_folders;

  std::vector<std::string> user_servers() {
    Result<std::unordered_map<uint64_t, UnixSocket>> sockets = list_unix_sockets();
    if (!sockets) return found_paths;
    std::vector<uint64_t> candidates;
    for (const auto& [inode, socket] : *sockets) {
      if (socket.state != UnixSocket::State::Listening || !socket.address.starts_with('/')) continue;
      const std::string folder = socket.address.substr(0, socket.address.rfind('/'));
      if (std::find(runtime_folders.begin(), runtime_folders.end(), folder) == runtime_folders.end()) continue;
      struct stat lock {};
      if (::stat((socket.address + ".lock").c_str(), &lock) == 0 && S_ISREG(lock.st_mode)) candidates.push_back(inode);
    }
    std::sort(candidates.begin(), candidates.end());
    if (candidates == last_candidates) return found_paths;
    last_candidates = candidates;
    const auto holders = socket_holders(std::unordered_set<uint64_t>(candidates.begin(), candidates.end()), "/proc");
    // One socket per server: a server listening on several (a manager
    // socket beside its own) is read once, and the one the environment
    // names stands for its server.
    std::map<int32_t, std::string> by_server;
    for (uint64_t inode : candidates) {
      const auto it = holders.find(inode);
      if (it == holders.end()) continue;
      for (int32_t pid : it->second) {
        if (program_file_name(pid) != "pipewire") continue;
        const std::string& path = sockets->at(inode).address;
        auto [entry, added] = by_server.emplace(pid, path);
        if (!added && (path == environment_path || (entry->second != environment_path && path < entry->second))) {
          entry->second = path;
        }
        break;
      }
    }
    std::vector<std::string> paths;
    for (const auto& [pid, path] : by_server) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    found_paths = paths;
    return found_paths;
  }

  static int connect_socket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  static std::string program_file_name(int32_t pid) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (n <= 0) return {};
    const std::string_view path(target.data(), static_cast<std::size_t>(n));
    return std::string(path.substr(path.rfind('/') + 1));
  }

  Server& add_server(uint32_t slot, std::string path) {
    auto server = std::make_unique<Server>();
    server->owner = this;
    server->slot = slot;
    server->path = std::move(path);
    Server& added = *server;
    {
      std::lock_guard lock(picture_mutex);
      servers[slot] = std::move(server);
    }
    connect(added);
    return added;
  }

  // Connects to servers found since, forgets those gone, reconnects broken ones.
  void refresh_servers() {
    std::vector<std::string> wanted = user_servers();
    std::erase(wanted, environment_path);
    std::vector<uint32_t> gone;
    for (auto& [slot, server] : servers) {
      if (slot == 0) continue;  // the one the environment names: always read
      if (std::find(wanted.begin(), wanted.end(), server->path) == wanted.end()) gone.push_back(slot);
    }
    for (uint32_t slot : gone) {
      disconnect(*servers[slot]);
      set_available(*servers[slot], false);
      std::lock_guard lock(picture_mutex);
      servers.erase(slot);
    }
    for (const std::string& path : wanted) {
      const bool known =
          std::any_of(servers.begin(), servers.end(), [&](const auto& item) { return item.second->path == path; });
      if (known) continue;
      for (uint32_t slot = 1; slot < kSlots; ++slot) {
        if (servers.count(slot) == 0) {
          add_server(slot, path);
          break;
        }
      }
    }
  }

  static void on_retry(void* data, uint64_t /*expirations*/) {
    auto* self = static_cast<Impl*>(data);
    for (auto& [slot, server] : self->servers) {
      if (server->broken) disconnect(*server);
      if (!server->core) self->connect(*server);
    }
    self->refresh_servers();
  }
};

PipeWireScreenCaptures::PipeWireScreenCaptures() : impl_(std::make_unique<Impl>()) {
  init_library_once();
  Impl& impl = *impl_;
  impl.loop = pw_thread_loop_new("kestrova-media", nullptr);
  if (!impl.loop) return;
  impl.context = pw_context_new(pw_thread_loop_get_loop(impl.loop), nullptr, 0);
  if (!impl.context) return;
  pw_loop* loop = pw_thread_loop_get_loop(impl.loop);
  impl.retry_timer = pw_loop_add_timer(loop, Impl::on_retry, &impl);
  impl.environment_path = environment_remote_path();
  if (const char* folder = std::getenv("XDG_RUNTIME_DIR"); folder != nullptr && *folder == '/') {
    impl.runtime_folders.emplace_back(folder);
  }
  impl.runtime_folders.push_back("/run/user/" + std::to_string(::getuid()));
  pw_thread_loop_lock(impl.loop);
  impl.add_server(0, std::string());
  impl.refresh_servers();
  if (impl.retry_timer) {
    timespec every{kRetrySeconds, 0};
    pw_loop_update_timer(loop, impl.retry_timer, &every, &every, false);
  }
  pw_thread_loop_unlock(impl.loop);
  pw_thread_loop_start(impl.loop);
}

PipeWireScreenCaptures::~PipeWireScreenCaptures() {
  Impl& impl = *impl_;
  if (impl.loop) pw_thread_loop_stop(impl.loop);
  for (auto& [slot, server] : impl.servers) Impl::disconnect(*server);
  if (impl.retry_timer) pw_loop_destroy_source(pw_thread_loop_get_loop(impl.loop), impl.retry_timer);
  if (impl.context) pw_context_destroy(impl.context);
  if (impl.loop) pw_thread_loop_destroy(impl.loop);
}

ports::MediaGraph PipeWireScreenCaptures::graph() const {
  const Impl& impl = *impl_;
  std::lock_guard lock(impl.picture_mutex);
  ports::MediaGraph graph;
  // Each server's ids, told apart by its slot; a first listing still on its
  // way is no picture yet.
  for (const auto& [slot, server] : impl.servers) {
    if (!server->available) continue;
    graph.available = true;
    const uint32_t base = slot << kSlotShift;
    const auto global = [base](uint32_t id) { return id == 0 ? 0 : base | id; };
    for (const auto& [id, node] : server->nodes)
      graph.nodes.push_back({base | id, global(node.client), node.media_class});
    for (const auto& [id, client] : server->clients) graph.clients.push_back({base | id, client.pid});
    for (const auto& [id, link] : server->links) {
      graph.links.push_back({base | id, global(link.output_node), global(link.input_node)});
    }
  }
  return graph;
}

void PipeWireScreenCaptures::set_listener(std::function<void()> listener) {
  std::lock_guard lock(impl_->listener_mutex);
  impl_->listener = std::move(listener);
}

Status PipeWireScreenCaptures::remove_link(uint32_t id) {
  Impl& impl = *impl_;
  if (!impl.loop || !impl.context) return error("The media server cannot be reached");
  if (pw_thread_loop_in_thread(impl.loop)) return error("Links cannot be removed from the media graph's own thread");
  const uint32_t slot = id >> kSlotShift;
  const uint32_t local = id & kLocalIds;
  pw_thread_loop_lock(impl.loop);
  const auto found = impl.servers.find(slot);
  Server* server = found == impl.servers.end() ? nullptr : found->second.get();
  if (!server || !server->core || server->broken) {
    pw_thread_loop_unlock(impl.loop);
    return error("No media server is available");
  }
  server->pending_error.clear();
  server->pending_done = false;
  pw_registry_destroy(server->registry, local);
  // The server answers in order: the link's removal reaches the registry
  // before the answer to this round trip.
  server->pending_seq = pw_core_sync(server->core, PW_ID_CORE, 0);
  timespec until{};
  pw_thread_loop_get_time(impl.loop, &until, kAnswerNanoseconds);
  while (!server->pending_done) {
    const int waited = pw_thread_loop_timed_wait_full(impl.loop, &until);
    if (waited == ETIMEDOUT || waited == -ETIMEDOUT) break;
  }
  const bool answered = server->pending_done;
  std::string failure = server->pending_error;
  server->pending_seq = -1;
  bool still_there = false;
  {
    std::lock_guard lock(impl.picture_mutex);
    still_there = server->links.count(local) != 0;
  }
  pw_thread_loop_unlock(impl.loop);

  if (!answered) return error("The media server did not answer in time");
  if (still_there) {
    return error("The media server kept link " + std::to_string(id) + (failure.empty() ? "" : ": " + failure));
  }
  return ok_status();
}

}  // namespace kestrova::linux_platform
