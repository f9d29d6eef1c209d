#pragma once
// Whether the test window covers the screen, judged from where the display
// server has it (WindowPlacement), never from what was asked of the window
// manager or the compositor: a window manager may refuse full screen, and
// with none running nobody carries the request out.

#include <cstdint>
#include <string>
#include <string_view>

#include "ports/webview/lockdown_controls.h"

namespace kestrova::lockdown {

struct ScreenCover {
  // The window covers every pixel of its output.
  bool covers_output = false;
  // Nothing of another program is known to be above it.
  bool on_top = false;
  // How much of the output the window covers, in whole percent, rounded down.
  std::uint32_t percent = 0;

  // What `fullscreen` answers: covering, and on top.
  bool full_screen() const { return covers_output && on_top; }
};

ScreenCover judge_screen_cover(const webview::WindowPlacement& placement);

inline constexpr std::string_view kScreenNotCoveredPrefix = "screen-not-covered: ";

// The refusal of lockdown_enter when the window does not cover its output:
// "screen-not-covered: the test window covers 1280x820 of the 1600x1000
// screen (65 %)".
std::string screen_not_covered_error(const webview::WindowPlacement& placement);

}  // namespace kestrova::lockdown
