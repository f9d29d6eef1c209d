#include "adapters/linux/pipewire_screen_captures.h"

#include <pipewire/pipewire.h>
#include <spa/utils/dict.h>

// PipeWire's method macros (pw_core_add_listener, pw_core_sync...) are GNU
// statement expressions, which clang's -Wpedantic names at each use.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>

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
struct PipeWireScreenCaptures::Impl {
  pw_thread_loop* loop = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  spa_hook core_listener{};
  spa_hook registry_listener{};
  spa_source* retry_timer = nullptr;
  bool broken = false;  // the connection failed; dropped at the next retry

  // The round trip that follows the registry's first listing: the picture
  // is whole (and said to be available) once it is answered.
  int listing_seq = -1;
  // remove_link's round trip.
  int pending_seq = -1;
  bool pending_done = false;
  std::string pending_error;

  mutable std::mutex picture_mutex;
  bool available = false;
  std::map<uint32_t, ports::MediaNode> nodes;
  std::map<uint32_t, ports::MediaClient> clients;
  std::map<uint32_t, ports::MediaLink> links;

  std::mutex listener_mutex;
  std::function<void()> listener;

  void notify() {
    std::lock_guard lock(listener_mutex);
    if (listener) listener();
  }

  // Found (the first listing is in) or lost (the picture is emptied).
  void set_available(bool now) {
    {
      std::lock_guard lock(picture_mutex);
      if (available == now && (now || (nodes.empty() && clients.empty() && links.empty()))) return;
      available = now;
      if (!now) {
        nodes.clear();
        clients.clear();
        links.clear();
      }
    }
    notify();
  }

  static void on_global(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
                        const spa_dict* props) {
    auto* self = static_cast<Impl*>(data);
    if (!type) return;
    {
      std::lock_guard lock(self->picture_mutex);
      if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const char* media_class = props ? spa_dict_lookup(props, PW_KEY_MEDIA_CLASS) : nullptr;
        self->nodes[id] = ports::MediaNode{id, dict_number<uint32_t>(props, PW_KEY_CLIENT_ID).value_or(0),
                                           media_class ? media_class : ""};
      } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        self->clients[id] = ports::MediaClient{id, dict_number<int32_t>(props, PW_KEY_SEC_PID)};
      } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
        self->links[id] = ports::MediaLink{id, dict_number<uint32_t>(props, PW_KEY_LINK_OUTPUT_NODE).value_or(0),
                                           dict_number<uint32_t>(props, PW_KEY_LINK_INPUT_NODE).value_or(0)};
      } else {
        return;
      }
    }
    self->notify();
  }

  static void on_global_remove(void* data, uint32_t id) {
    auto* self = static_cast<Impl*>(data);
    {
      std::lock_guard lock(self->picture_mutex);
      if (self->nodes.erase(id) + self->clients.erase(id) + self->links.erase(id) == 0) return;
    }
    self->notify();
  }

  static void on_done(void* data, uint32_t id, int seq) {
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && seq == self->listing_seq) {
      self->listing_seq = -1;
      self->set_available(true);
    }
    if (id == PW_ID_CORE && seq == self->pending_seq) {
      self->pending_done = true;
      pw_thread_loop_signal(self->loop, false);
    }
  }

  static void on_error(void* data, uint32_t id, int seq, int res, const char* message) {
    auto* self = static_cast<Impl*>(data);
    if (id == PW_ID_CORE && res == -EPIPE) {
      // The server went away: forget its picture; the retry timer reconnects.
      self->broken = true;
      self->set_available(false);
      self->pending_error = "the media server went away";
      self->pending_done = true;
      pw_thread_loop_signal(self->loop, false);
      return;
    }
    if (self->pending_seq >= 0 && !self->pending_done) {
      self->pending_error = message ? message : std::strerror(-res);
      (void)seq;
    }
  }

  void disconnect() {
    if (registry) {
      spa_hook_remove(&registry_listener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core) {
      spa_hook_remove(&core_listener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    broken = false;
    listing_seq = -1;
  }

  void connect() {
    core = pw_context_connect(context, nullptr, 0);
    if (!core) return;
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
    pw_core_add_listener(core, &core_listener, &core_events, this);
    registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    pw_registry_add_listener(registry, &registry_listener, &registry_events, this);
    listing_seq = pw_core_sync(core, PW_ID_CORE, 0);
  }

  static void on_retry(void* data, uint64_t /*expirations*/) {
    auto* self = static_cast<Impl*>(data);
    if (self->broken) self->disconnect();
    if (!self->core) self->connect();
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
  pw_thread_loop_lock(impl.loop);
  impl.connect();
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
  impl.disconnect();
  if (impl.retry_timer) pw_loop_destroy_source(pw_thread_loop_get_loop(impl.loop), impl.retry_timer);
  if (impl.context) pw_context_destroy(impl.context);
  if (impl.loop) pw_thread_loop_destroy(impl.loop);
}

ports::MediaGraph PipeWireScreenCaptures::graph() const {
  const Impl& impl = *impl_;
  std::lock_guard lock(impl.picture_mutex);
  ports::MediaGraph graph;
  graph.available = impl.available;
  if (!graph.available) return graph;  // a first listing still on its way is no picture yet
  graph.nodes.reserve(impl.nodes.size());
  for (const auto& [id, node] : impl.nodes) graph.nodes.push_back(node);
  graph.clients.reserve(impl.clients.size());
  for (const auto& [id, client] : impl.clients) graph.clients.push_back(client);
  graph.links.reserve(impl.links.size());
  for (const auto& [id, link] : impl.links) graph.links.push_back(link);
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
  pw_thread_loop_lock(impl.loop);
  if (!impl.core || impl.broken) {
    pw_thread_loop_unlock(impl.loop);
    return error("No media server is available");
  }
  impl.pending_error.clear();
  impl.pending_done = false;
  pw_registry_destroy(impl.registry, id);
  // The server answers in order: the link's removal reaches the registry
  // before the answer to this round trip.
  impl.pending_seq = pw_core_sync(impl.core, PW_ID_CORE, 0);
  timespec until{};
  pw_thread_loop_get_time(impl.loop, &until, kAnswerNanoseconds);
  while (!impl.pending_done) {
    const int waited = pw_thread_loop_timed_wait_full(impl.loop, &until);
    if (waited == ETIMEDOUT || waited == -ETIMEDOUT) break;
  }
  const bool answered = impl.pending_done;
  std::string failure = impl.pending_error;
  impl.pending_seq = -1;
  pw_thread_loop_unlock(impl.loop);

  if (!answered) return error("The media server did not answer in time");
  bool still_there = false;
  {
    std::lock_guard lock(impl.picture_mutex);
    still_there = impl.links.count(id) != 0;
  }
  if (still_there) {
    return error("The media server kept link " + std::to_string(id) + (failure.empty() ? "" : ": " + failure));
  }
  return ok_status();
}

}  // namespace kestrova::linux_platform
