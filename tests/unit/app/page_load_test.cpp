#include "app/page_load.h"
#include "shell/window_front.h"

#include <gtest/gtest.h>

#include "fakes/fake_webview.h"

namespace kestrova {
namespace {

TEST(PageLoad, StartingALoadClearsDeepLinkDelivery) {
  fakes::FakeApp app;
  lockdown::Lockdown lockdown;
  shell::DeepLinkState deep_links;
  deep_links.deep_link_delivery = true;
  on_page_load_started(app.main_thread(), lockdown, deep_links, app.main_window());
  EXPECT_FALSE(deep_links.deep_link_delivery.load());
  EXPECT_EQ(lockdown.page_loads.load(), 1u);  // read by lockdown entry
}

TEST(WindowFront, UnminimizeShowFocusInOrderDespiteFailures) {
  fakes::FakeApp app;
  app.main_window().failing = {"unminimize", "show"};
  bring_main_window_to_front(app);
  EXPECT_EQ(app.main_window().calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  app.remove_main_window();
  bring_main_window_to_front(app);  // no window: nothing happens
}

}  // namespace
}  // namespace kestrova
