#include "shell/shell_info.h"

#include <gtest/gtest.h>

namespace kestrova::shell {
namespace {

TEST(ShellInfo, KeysInOrderCompact) {
  // The unit tests are built with the site https://app.kestrova.com.
  EXPECT_EQ(shell_info().dump(),
            R"({"appVersion":"2.0.0","os":"linux","site":"https://app.kestrova.com","keyConfigured":true})");
}

}  // namespace
}  // namespace kestrova::shell
