/*
 * Runs the page-load handler directly against fakes and checks that it resets the delivery flag
 * and counts one load.
 */
#include "app/shell_listener.h"

#include <gtest/gtest.h>

#include "fakes/fake_webview.h"

namespace kestrova::app {
namespace {

TEST(PageLoad, StartingALoadClearsDeepLinkDelivery) {
  fakes::FakeApp app;
  lockdown::Lockdown lockdown;
  shell::DeepLinkState deep_links;
  // Set first, so the check below sees a reset, not a default.
  deep_links.deep_link_delivery = true;
  on_page_load_started(app.main_thread(), lockdown, deep_links, app.main_window());
  EXPECT_FALSE(deep_links.deep_link_delivery.load());
  EXPECT_EQ(lockdown.page_loads.load(), 1u);  // read by lockdown entry
}

}  // namespace
}  // namespace kestrova::app
