#pragma once
// The user's media graph as a test sets it; removing a link takes it out.

#include <cstdint>
#include <functional>
#include <vector>

#include "ports/screen_captures.h"

namespace kestrova::fakes {

class FakeScreenCaptures final : public ports::ScreenCaptures {
 public:
  ports::MediaGraph media{true, {}, {}, {}};
  std::vector<uint32_t> removed;
  ports::MediaGraph graph() const override { return media; }
  void set_listener(std::function<void()>) override {}
  Status remove_link(uint32_t id) override {
    removed.push_back(id);
    std::erase_if(media.links, [id](const ports::MediaLink& link) { return link.id == id; });
    return ok_status();
  }
};

}  // namespace kestrova::fakes
