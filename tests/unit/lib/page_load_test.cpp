/*
 * Checks that the start of a page load resets the deep link flag, and that the main window is
 * brought to the front step by step.
 */
#include "lib/page_load.h"
#include "lib/window_front.h"

#include <gtest/gtest.h>

#include "fakes/fake_webview.h"

namespace kestrova {
namespace {

TEST(PageLoad, StartingALoadClearsDeepLinkDelivery) {
  fakes::FakeApp app;
  lockdown::Lockdown lockdown;
  shell::Shell shell;
  TaskPools pools(1, 1);
  AppContext context{app, lockdown, shell, pools};
  shell.deep_link_delivery = true;
  on_page_load_started(context, app.main_window());
  EXPECT_FALSE(shell.deep_link_delivery.load());
}

TEST(WindowFront, UnminimizeShowFocusInOrderDespiteFailures) {
  fakes::FakeApp app;
  // A step set to fail is still logged. Both failures come before set_focus, so its entry shows
  // that neither one ends the sequence.
  app.main_window().failing = {"unminimize", "show"};
  bring_main_window_to_front(app);
  EXPECT_EQ(app.main_window().calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  app.remove_main_window();
  bring_main_window_to_front(app);  // no window: nothing happens
}

}  // namespace
}  // namespace kestrova
