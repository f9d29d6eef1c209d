#pragma once
// The user's PipeWire graph, read as a client of each PipeWire server the
// user runs, on a loop thread of its own: the one the environment names
// (PIPEWIRE_REMOTE, which the user chooses) and every other listening socket
// of a pipewire process of the user's (with the lock file PipeWire keeps
// beside it), so a second, empty server named to this process hides nothing
// the session's own shows. Each server's ids are told apart in the picture by
// a slot in their top byte. Each registry's nodes, clients and links are
// kept as they come and go, so reading the picture is a copy under a short
// lock. Only what the server vouches for is kept: a client's process id is
// `pipewire.sec.pid`, which the server sets from the socket's credentials
// (the client cannot change it); never `application.process.id`, which the
// client writes itself.
//
// Without a server for the user the picture says "not available"; the loop
// thread tries again every few seconds, so a server started later (or
// restarted) is found. Memory holds the live objects only: whatever comes
// and goes, an object's entry leaves with it.

#include <memory>
#include <string>

#include "ports/screen_captures.h"

namespace kestrova::linux_platform {

class PipeWireScreenCaptures final : public ports::ScreenCaptures {
 public:
  // Starts the loop thread and connects to the user's servers (the one
  // named by PIPEWIRE_REMOTE, else "pipewire-0" in XDG_RUNTIME_DIR, and the
  // others found; looked for again every few seconds). Never fails: when
  // there is nothing to connect to, graph().available is false.
  PipeWireScreenCaptures();
  ~PipeWireScreenCaptures() override;
  PipeWireScreenCaptures(const PipeWireScreenCaptures&) = delete;
  PipeWireScreenCaptures& operator=(const PipeWireScreenCaptures&) = delete;

  ports::MediaGraph graph() const override;
  void set_listener(std::function<void()> listener) override;
  // Not from the listener (the loop thread): that is refused with an error.
  Status remove_link(uint32_t id) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::linux_platform
