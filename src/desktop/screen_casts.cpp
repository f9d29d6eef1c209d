/*
 * Finds screen casts in a media graph, follows links from them to the nodes that receive their
 * frames, and judges who is behind each capture. A node leads to its client and the client to a
 * process id, which is tested against the cast owners. Listing captures and judging them are
 * separate steps, so the program file of a capturer is looked up only when its capture is judged.
 * The tracker compares successive lists by link id to tell which captures are new.
 */
#include "desktop/screen_casts.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "catalogue/catalogue.h"

namespace kestrova::desktop {

namespace {

constexpr std::string_view kPortalBackendPrefix = "xdg-desktop-portal-";
// The portal's front end opens the media connection a sandboxed program
// captures through, so the server names the portal, not the program.
constexpr std::string_view kPortalFrontEnd = "xdg-desktop-portal";
// The media classes a video source is offered under: a device-like source,
// or a stream's output (GNOME's compositor offers its casts as the latter).
constexpr std::string_view kVideoSource = "Video/Source";
constexpr std::string_view kVideoStreamOutput = "Stream/Output/Video";

// Answers is_cast_owner once per process within one judgement.
class OwnerCache {
 public:
  // Keeps a reference, so the owners must outlive the cache; it lives for one pass only, since a
  // process id can later belong to another program.
  explicit OwnerCache(const CastOwners& owners) : owners_(owners) {}
  bool operator()(int32_t pid) {
    auto [it, inserted] = known_.try_emplace(pid, false);
    if (inserted) it->second = is_cast_owner(pid, owners_);
    return it->second;
  }

 private:
  const CastOwners& owners_;
  std::map<int32_t, bool> known_;
};

// The binary search needs graph.clients sorted by id. Id 0 stands for no client and gives nothing,
// as does an id absent from the graph.
std::optional<int32_t> client_pid(const ports::MediaGraph& graph, uint32_t client) {
  if (client == 0) return std::nullopt;
  auto it = std::lower_bound(graph.clients.begin(), graph.clients.end(), client,
                             [](const ports::MediaClient& c, uint32_t id) { return c.id < id; });
  if (it == graph.clients.end() || it->id != client) return std::nullopt;
  return it->pid;
}

// Needs graph.nodes sorted by id; the pointer is valid only as long as the graph is unchanged.
const ports::MediaNode* find_node(const ports::MediaGraph& graph, uint32_t id) {
  auto it = std::lower_bound(graph.nodes.begin(), graph.nodes.end(), id,
                             [](const ports::MediaNode& n, uint32_t wanted) { return n.id < wanted; });
  return it == graph.nodes.end() || it->id != id ? nullptr : &*it;
}

bool is_cast(const ports::MediaGraph& graph, const ports::MediaNode& node, OwnerCache& owner) {
  // The class is compared first because it is cheap, while the owner test may need a program-file
  // lookup.
  if (node.media_class != kVideoSource && node.media_class != kVideoStreamOutput) return false;
  const std::optional<int32_t> pid = client_pid(graph, node.client);
  return pid && owner(*pid);
}

}  // namespace

bool is_cast_owner(int32_t pid, const CastOwners& owners) {
  if (pid <= 0) return false;
  if (owners.compositor_pid && *owners.compositor_pid == pid) return true;
  if (!owners.system_program_name) return false;
  const std::optional<std::string> program = owners.system_program_name(pid);
  // Something must follow the prefix: "xdg-desktop-portal-gnome" passes, the bare
  // "xdg-desktop-portal-" does not.
  return program && program->size() > kPortalBackendPrefix.size() && program->starts_with(kPortalBackendPrefix);
}

std::vector<uint32_t> screen_casts(const ports::MediaGraph& graph, const CastOwners& owners) {
  OwnerCache owner(owners);
  std::vector<uint32_t> casts;
  for (const ports::MediaNode& node : graph.nodes) {
    if (is_cast(graph, node, owner)) casts.push_back(node.id);
  }
  return casts;
}

std::vector<ScreenCapture> screen_captures(const ports::MediaGraph& graph, const CastOwners& owners) {
  OwnerCache owner(owners);
  std::vector<ScreenCapture> captures;
  for (const ports::MediaLink& link : graph.links) {
    const ports::MediaNode* cast = find_node(graph, link.output_node);
    if (cast == nullptr || !is_cast(graph, *cast, owner)) continue;
    const ports::MediaNode* input = find_node(graph, link.input_node);
    // A link whose input node has not reached the picture yet is a capture
    // all the same: the frames flow to someone.
    const uint32_t capturer_client = input ? input->client : 0;
    // Client 0 is exempt, so an input whose client is unknown still counts as a capture.
    if (capturer_client != 0 && capturer_client == cast->client) continue;  // the cast's own client
    ScreenCapture capture;
    capture.link = link.id;
    capture.cast = cast->id;
    capture.capturer_node = link.input_node;
    capture.capturer_client = capturer_client;
    capture.capturer_pid = client_pid(graph, capturer_client);
    captures.push_back(capture);
  }
  return captures;
}

CaptureJudgement judge_capture(const ScreenCapture& capture, const CastOwners& owners) {
  if (!capture.capturer_pid || *capture.capturer_pid <= 0) return {Capturer::Unknown, {}};
  const int32_t pid = *capture.capturer_pid;
  // Owners are tested first, so the compositor is recognised by its process id even when no
  // program name can be had.
  if (is_cast_owner(pid, owners)) return {Capturer::Desktop, {}};
  if (owners.system_program_name) {
    if (const std::optional<std::string> program = owners.system_program_name(pid)) {
      // The front end's name lacks the prefix's final dash, so is_cast_owner does not match it and
      // it needs its own test.
      if (*program == kPortalFrontEnd) return {Capturer::Desktop, {}};
      if (const auto service = catalogue::remote_desktop_service(*program)) {
        return {Capturer::RemoteDesktop, std::string(*service)};
      }
    }
  }
  return {Capturer::Program, {}};
}

// With links 4 and 7 known, a call with 7 and 9 returns only 9 and then remembers 7 and 9. A link
// that vanishes for one call counts as new if it returns, and an empty list clears the memory.
std::vector<ScreenCapture> CaptureTracker::started(const std::vector<ScreenCapture>& now) {
  std::vector<ScreenCapture> fresh;
  std::vector<uint32_t> links;
  links.reserve(now.size());
  for (const ScreenCapture& capture : now) {
    links.push_back(capture.link);
    if (!std::binary_search(known_links_.begin(), known_links_.end(), capture.link)) fresh.push_back(capture);
  }
  // Sorted because the next call searches these links by bisection, whatever order the captures
  // came in.
  std::sort(links.begin(), links.end());
  known_links_ = std::move(links);
  return fresh;
}

CastOwners cast_owners(const Snapshot& snapshot) {
  CastOwners owners;
  owners.compositor_pid = snapshot.compositor_pid();
  // Holds the snapshot by reference, so the returned owners must not outlive it.
  owners.system_program_name = [&snapshot](int32_t pid) { return snapshot.system_program_name(pid); };
  return owners;
}

std::vector<ScreenCapture> screen_captures(const Snapshot& snapshot) {
  const ports::MediaGraph& graph = snapshot.media_graph();
  // Leaves before cast_owners, so a graph without links never causes the compositor to be looked
  // up.
  if (!graph.available || graph.links.empty()) return {};
  return screen_captures(graph, cast_owners(snapshot));
}

}  // namespace kestrova::desktop
